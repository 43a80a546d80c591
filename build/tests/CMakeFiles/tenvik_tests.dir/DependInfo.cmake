
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/tests/cli_test.cpp" "tests/CMakeFiles/tenvik_tests.dir/cli_test.cpp.o" "gcc" "tests/CMakeFiles/tenvik_tests.dir/cli_test.cpp.o.d"
  "/work/main/tests/differential_test.cpp" "tests/CMakeFiles/tenvik_tests.dir/differential_test.cpp.o" "gcc" "tests/CMakeFiles/tenvik_tests.dir/differential_test.cpp.o.d"
  "/work/main/tests/failure_test.cpp" "tests/CMakeFiles/tenvik_tests.dir/failure_test.cpp.o" "gcc" "tests/CMakeFiles/tenvik_tests.dir/failure_test.cpp.o.d"
  "/work/main/tests/format_test.cpp" "tests/CMakeFiles/tenvik_tests.dir/format_test.cpp.o" "gcc" "tests/CMakeFiles/tenvik_tests.dir/format_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build/tests/CMakeFiles/tenvik_test_harness.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")

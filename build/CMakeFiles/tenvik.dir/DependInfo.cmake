
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/src/app/files.cpp" "CMakeFiles/tenvik.dir/src/app/files.cpp.o" "gcc" "CMakeFiles/tenvik.dir/src/app/files.cpp.o.d"
  "/work/main/src/app/main.cpp" "CMakeFiles/tenvik.dir/src/app/main.cpp.o" "gcc" "CMakeFiles/tenvik.dir/src/app/main.cpp.o.d"
  "/work/main/src/app/output_guard.cpp" "CMakeFiles/tenvik.dir/src/app/output_guard.cpp.o" "gcc" "CMakeFiles/tenvik.dir/src/app/output_guard.cpp.o.d"
  "/work/main/src/app/run_report.cpp" "CMakeFiles/tenvik.dir/src/app/run_report.cpp.o" "gcc" "CMakeFiles/tenvik.dir/src/app/run_report.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/main/build/CMakeFiles/tenvik_codec.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")

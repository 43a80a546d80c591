file(REMOVE_RECURSE
  "CMakeFiles/tenvik_tests.dir/cli_test.cpp.o"
  "CMakeFiles/tenvik_tests.dir/cli_test.cpp.o.d"
  "CMakeFiles/tenvik_tests.dir/differential_test.cpp.o"
  "CMakeFiles/tenvik_tests.dir/differential_test.cpp.o.d"
  "CMakeFiles/tenvik_tests.dir/failure_test.cpp.o"
  "CMakeFiles/tenvik_tests.dir/failure_test.cpp.o.d"
  "CMakeFiles/tenvik_tests.dir/format_test.cpp.o"
  "CMakeFiles/tenvik_tests.dir/format_test.cpp.o.d"
  "tenvik_tests"
  "tenvik_tests.pdb"
  "tenvik_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tenvik_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()

file(REMOVE_RECURSE
  "CMakeFiles/tenvik_unit_tests.dir/model_test.cpp.o"
  "CMakeFiles/tenvik_unit_tests.dir/model_test.cpp.o.d"
  "tenvik_unit_tests"
  "tenvik_unit_tests.pdb"
  "tenvik_unit_tests[1]_tests.cmake"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tenvik_unit_tests.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()

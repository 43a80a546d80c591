file(REMOVE_RECURSE
  "CMakeFiles/tenvik_test_harness.dir/harness.cpp.o"
  "CMakeFiles/tenvik_test_harness.dir/harness.cpp.o.d"
  "libtenvik_test_harness.a"
  "libtenvik_test_harness.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tenvik_test_harness.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()

file(REMOVE_RECURSE
  "CMakeFiles/tenvik_reference.dir/reference/tenvik_reference.cpp.o"
  "CMakeFiles/tenvik_reference.dir/reference/tenvik_reference.cpp.o.d"
  "tenvik_reference"
  "tenvik_reference.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tenvik_reference.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()

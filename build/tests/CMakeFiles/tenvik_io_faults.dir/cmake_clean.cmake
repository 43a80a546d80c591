file(REMOVE_RECURSE
  "CMakeFiles/tenvik_io_faults.dir/faults/io_faults.cpp.o"
  "CMakeFiles/tenvik_io_faults.dir/faults/io_faults.cpp.o.d"
  "libtenvik_io_faults.pdb"
  "libtenvik_io_faults.so"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tenvik_io_faults.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()

file(REMOVE_RECURSE
  "CMakeFiles/tenvik_codec.dir/src/codec/byte_stream.cpp.o"
  "CMakeFiles/tenvik_codec.dir/src/codec/byte_stream.cpp.o.d"
  "CMakeFiles/tenvik_codec.dir/src/codec/check.cpp.o"
  "CMakeFiles/tenvik_codec.dir/src/codec/check.cpp.o.d"
  "CMakeFiles/tenvik_codec.dir/src/codec/compress_file.cpp.o"
  "CMakeFiles/tenvik_codec.dir/src/codec/compress_file.cpp.o.d"
  "CMakeFiles/tenvik_codec.dir/src/codec/decompress_file.cpp.o"
  "CMakeFiles/tenvik_codec.dir/src/codec/decompress_file.cpp.o.d"
  "libtenvik_codec.a"
  "libtenvik_codec.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/tenvik_codec.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()

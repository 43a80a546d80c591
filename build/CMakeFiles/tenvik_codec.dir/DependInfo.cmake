
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/main/src/codec/byte_stream.cpp" "CMakeFiles/tenvik_codec.dir/src/codec/byte_stream.cpp.o" "gcc" "CMakeFiles/tenvik_codec.dir/src/codec/byte_stream.cpp.o.d"
  "/work/main/src/codec/check.cpp" "CMakeFiles/tenvik_codec.dir/src/codec/check.cpp.o" "gcc" "CMakeFiles/tenvik_codec.dir/src/codec/check.cpp.o.d"
  "/work/main/src/codec/compress_file.cpp" "CMakeFiles/tenvik_codec.dir/src/codec/compress_file.cpp.o" "gcc" "CMakeFiles/tenvik_codec.dir/src/codec/compress_file.cpp.o.d"
  "/work/main/src/codec/decompress_file.cpp" "CMakeFiles/tenvik_codec.dir/src/codec/decompress_file.cpp.o" "gcc" "CMakeFiles/tenvik_codec.dir/src/codec/decompress_file.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")

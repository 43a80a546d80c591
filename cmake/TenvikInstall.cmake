# What `cmake --install` puts into the prefix:
#   bin/tenvik                                 the program
#   share/man/man1/tenvik.1                    its manual page
#   lib/libtenvik.a                            the coding engine, for embedding
#   include/...                                the public headers, from include/
#   lib/cmake/tenvik/tenvikConfig*.cmake       find_package(tenvik CONFIG) -> tenvik::tenvik
#   lib/pkgconfig/tenvik.pc                    pkg-config --cflags --libs tenvik
# (lib may be lib64 and so on: the directories are GNUInstallDirs'.)
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS tenvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/tenvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The library: installed under the name its users link by, and exported so
# that the package gives it as tenvik::tenvik.
set_target_properties(tenvik_codec PROPERTIES EXPORT_NAME tenvik OUTPUT_NAME tenvik)
add_library(tenvik::tenvik ALIAS tenvik_codec)  # the same name inside this build
target_compile_features(tenvik_codec PUBLIC cxx_std_20)
install(TARGETS tenvik_codec EXPORT tenvikTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Only include/ is public; the headers under src/ are the engine's own.
if(EXISTS ${PROJECT_SOURCE_DIR}/include)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

set(tenvik_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tenvik)
install(EXPORT tenvikTargets NAMESPACE tenvik:: DESTINATION ${tenvik_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tenvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tenvikConfig.cmake INSTALL_DESTINATION ${tenvik_cmake_dir})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tenvikConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tenvikConfig.cmake
  ${PROJECT_BINARY_DIR}/tenvikConfigVersion.cmake DESTINATION ${tenvik_cmake_dir})

# pkg-config: the prefix is written relative to the .pc file, so that
# `cmake --install --prefix` anywhere gives a working file.
set(tenvik_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  message(FATAL_ERROR "tenvik.pc needs CMAKE_INSTALL_LIBDIR relative to the prefix")
endif()
file(RELATIVE_PATH TENVIK_PC_TO_PREFIX /prefix/${tenvik_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" TENVIK_PC_TO_PREFIX "${TENVIK_PC_TO_PREFIX}")
set(TENVIK_LIBRARY_NAME tenvik)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tenvik.pc.in ${PROJECT_BINARY_DIR}/tenvik.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tenvik.pc DESTINATION ${tenvik_pc_dir})

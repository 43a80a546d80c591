# SPDX-License-Identifier: MIT
#
# What `cmake --install` puts into the prefix, and `cpack -G DEB` into a
# Debian package (under /usr):
#   bin/tenvik                                 the program
#   share/man/man1/tenvik.1                    its manual page
#   lib/libtenvik.a, or lib/libtenvik.so.0...  the library, static or shared (BUILD_SHARED_LIBS)
#   include/tenvik/tenvik.h, tenvik.hpp        the public headers, from include/
#   lib/cmake/tenvik/tenvikConfig*.cmake       find_package(tenvik CONFIG) -> tenvik::tenvik
#   lib/pkgconfig/tenvik.pc                    pkg-config --cflags --libs tenvik
#   share/doc/tenvik/copyright                 the MIT licence, in Debian's copyright format
# (lib may be lib64, lib/x86_64-linux-gnu and so on: the directories are
# GNUInstallDirs'.)
include(CMakePackageConfigHelpers)

install(TARGETS tenvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/tenvik.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(TARGETS tenvik_library EXPORT tenvikTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Only include/ is public; the headers under src/ are the engine's own.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The licence, named where a packager and a Debian system look for it: the
# text of LICENSE in the machine-readable copyright format.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE tenvik_licence)
string(REGEX REPLACE "\n+$" "" tenvik_licence "${tenvik_licence}")
string(REGEX REPLACE "\n\n" "\n.\n" tenvik_licence "${tenvik_licence}")
string(REGEX REPLACE "\n" "\n " tenvik_licence "${tenvik_licence}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tenvik

Files: *
Copyright: 2026 The tenvik developers
License: Expat
 ${tenvik_licence}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package.
set(tenvik_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tenvik)
install(EXPORT tenvikTargets NAMESPACE tenvik:: DESTINATION ${tenvik_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tenvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tenvikConfig.cmake INSTALL_DESTINATION ${tenvik_cmake_dir})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tenvikConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tenvikConfig.cmake
  ${PROJECT_BINARY_DIR}/tenvikConfigVersion.cmake DESTINATION ${tenvik_cmake_dir})

# pkg-config.  The prefix is the one being installed to (--prefix, or /usr
# for the Debian package), written when installing: plain paths, which
# pkg-config drops for the system's own directories, so that an install
# under /usr gives no -I or -L at all.
foreach(dir IN ITEMS LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(TENVIK_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(TENVIK_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The library is C++ inside: a C program linking the static one needs the
# C++ runtime too, which the shared one brings along by itself.
if("stdc++" IN_LIST CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  set(tenvik_cxx_runtime "-lstdc++")
elseif("c++" IN_LIST CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
  set(tenvik_cxx_runtime "-lc++")
else()
  set(tenvik_cxx_runtime "")
endif()
if(tenvik_library_type STREQUAL "STATIC_LIBRARY")
  set(TENVIK_PC_LIBS "-L\${libdir} -ltenvik ${tenvik_cxx_runtime}")
  set(TENVIK_PC_LIBS_PRIVATE "")
else()
  set(TENVIK_PC_LIBS "-L\${libdir} -ltenvik")
  set(TENVIK_PC_LIBS_PRIVATE "${tenvik_cxx_runtime}")
endif()
set(TENVIK_PC_PREFIX "@TENVIK_PC_PREFIX@")  # kept for the install step to fill in
configure_file(${PROJECT_SOURCE_DIR}/cmake/tenvik.pc.in ${PROJECT_BINARY_DIR}/tenvik.pc.in @ONLY)
install(CODE "
  set(TENVIK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/tenvik.pc.in\" \"${PROJECT_BINARY_DIR}/pkgconfig/tenvik.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/tenvik.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The Debian package: cpack -G DEB in the build directory.
set(CPACK_PACKAGE_NAME tenvik)
set(CPACK_PACKAGE_VENDOR "The tenvik developers")
# Whoever publishes a package names themselves here.
set(TENVIK_PACKAGE_MAINTAINER "The tenvik developers <tenvik@localhost>" CACHE STRING
  "The Maintainer of the Debian package: Name <address>")
set(CPACK_PACKAGE_CONTACT "${TENVIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "file compressor with an adaptive order-0 arithmetic coder")
set(CPACK_PACKAGE_DESCRIPTION "\
tenvik compresses one file into another in a single streaming pass in
constant memory, coding every byte bit by bit with an adaptive binary
arithmetic coder and an order-0 model; it is best at independent bytes with
skewed frequencies.  The format has no header and no checksum.
.
This package holds the program tenvik and its manual page, and the library
libtenvik with its C header <tenvik/tenvik.h>, its C++ header
<tenvik/tenvik.hpp>, a CMake package (find_package(tenvik)) and a pkg-config
file.  It is distributed under the MIT licence.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The program's and the library's dependencies (the C and C++ runtimes), as
# dpkg-shlibdeps finds them, where it is installed (Debian: dpkg-dev).
find_program(TENVIK_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TENVIK_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)

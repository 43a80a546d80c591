# SPDX-License-Identifier: MIT
#
# What `cmake --install` puts into the prefix, and `cpack -G DEB` into a
# Debian package (under /usr):
#   bin/tenvik                                 the program
#   share/man/man1/tenvik.1                    its manual page (docs/tenvik.1.in, configured)
#   lib/libtenvik.a, lib/libtenvik.so.0.2...   the library, static or shared or both
#                                              (TENVIK_BUILD_STATIC, TENVIK_BUILD_SHARED)
#   include/tenvik/tenvik.h, tenvik.hpp        the public headers, from include/
#   lib/cmake/tenvik/tenvikConfig*.cmake       find_package(tenvik CONFIG) -> tenvik::tenvik,
#   lib/cmake/tenvik/tenvik-*-targets*.cmake   tenvik::tenvik_static, tenvik::tenvik_shared
#   lib/pkgconfig/tenvik.pc                    pkg-config --cflags --libs tenvik
#   share/doc/tenvik/copyright                 the MIT licence, in Debian's copyright format
# (lib may be lib64, lib/x86_64-linux-gnu and so on: the directories are
# GNUInstallDirs'.)
include(CMakePackageConfigHelpers)

install(TARGETS tenvik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual page goes in compressed, as man expects and Debian requires:
# gzip -9n, with no name and no time stamp inside, so that it is the same
# bytes on every build.  Without gzip it goes in as it is.
find_program(TENVIK_GZIP gzip)
if(TENVIK_GZIP)
  set(tenvik_man_page ${PROJECT_BINARY_DIR}/tenvik.1.gz)
  add_custom_command(OUTPUT ${tenvik_man_page}
    COMMAND ${TENVIK_GZIP} -9nc ${PROJECT_BINARY_DIR}/tenvik.1 > ${tenvik_man_page}
    DEPENDS ${PROJECT_BINARY_DIR}/tenvik.1 VERBATIM)
  add_custom_target(tenvik_man_page ALL DEPENDS ${tenvik_man_page})
else()
  set(tenvik_man_page ${PROJECT_BINARY_DIR}/tenvik.1)
endif()
install(FILES ${tenvik_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Each kind of library has an export file of its own, so that a static and a
# shared build installed into one prefix each add their target and neither
# replaces the other's.
set(tenvik_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tenvik)
foreach(target IN LISTS tenvik_library_targets)
  string(REPLACE "tenvik_" "" kind "${target}")
  install(TARGETS ${target} EXPORT tenvik_${kind}_targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(EXPORT tenvik_${kind}_targets NAMESPACE tenvik:: FILE tenvik-${kind}-targets.cmake
    DESTINATION ${tenvik_cmake_dir})
endforeach()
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
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tenvikConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tenvikConfig.cmake INSTALL_DESTINATION ${tenvik_cmake_dir})
# The same rule as the soname's: while the major version is 0, a new minor
# version may change the interface; from 1.0 on, only a new major version.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(tenvik_compatibility SameMinorVersion)
else()
  set(tenvik_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tenvikConfigVersion.cmake
  COMPATIBILITY ${tenvik_compatibility})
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
# The library needs the C library alone, static or shared, so -ltenvik is
# all that a program names.
set(TENVIK_PC_LIBS "-L\${libdir} -ltenvik")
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
# What Debian asks of a package that holds a shared library: stripped
# objects, a shlibs file, so that programs built on it depend on this
# package, at this version or later (the soname changes when the interface
# does), and the dynamic linker's cache rebuilt by dpkg's ldconfig trigger
# rather than by maintainer scripts, whose generated form the empty
# postinst and postrm below replace.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(tenvik_control ${PROJECT_BINARY_DIR}/debian-control)
file(WRITE ${tenvik_control}/triggers "activate-noawait ldconfig\n")
foreach(script IN ITEMS postinst postrm)
  file(WRITE ${tenvik_control}/${script} "#!/bin/sh\nset -e\n")
  file(CHMOD ${tenvik_control}/${script} FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${tenvik_control}/triggers;${tenvik_control}/postinst;${tenvik_control}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A native package's changelog, in Debian's format, compressed as the man
# page is: NEWS.md's entries, signed by the package's maintainer.
tenvik_news_changelog(${PROJECT_BINARY_DIR}/changelog "${TENVIK_PACKAGE_MAINTAINER}")
if(TENVIK_GZIP)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/changelog.gz
    COMMAND ${TENVIK_GZIP} -9nc ${PROJECT_BINARY_DIR}/changelog > ${PROJECT_BINARY_DIR}/changelog.gz
    DEPENDS ${PROJECT_BINARY_DIR}/changelog VERBATIM)
  add_custom_target(tenvik_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${PROJECT_BINARY_DIR}/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# The source package, `cpack --config CPackSourceConfig.cmake` in a build
# directory: tenvik-VERSION.tar.gz, holding the sources and nothing that
# building, testing or version control leaves in the tree (build trees
# inside it, what pip and `python -m build` leave in python/, Python's
# caches, .git).  The paths are anchored at the source directory, so that a
# tree that itself lies under a directory called build-something is packed
# whole.
# cpack reads the settings back from a file that CMake writes: verbatim, so
# that the patterns' backslashes reach it as they are written here, not as
# escapes it rejects.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME tenvik-${PROJECT_VERSION})
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" tenvik_source_pattern "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
  "^${tenvik_source_pattern}/\\.git(/|$)"
  "^${tenvik_source_pattern}/build[^/]*(/|$)"
  "^${tenvik_source_pattern}/python/(build|dist|[^/]*\\.egg-info)(/|$)"
  "/__pycache__(/|$)" "/\\.pytest_cache(/|$)" "/\\.hypothesis(/|$)" "\\.pyc$" "~$" "\\.swp$")
include(CPack)

# SPDX-License-Identifier: MIT
#
# Makes the Debian package of a build with cpack and checks it: its control
# fields, that it holds the program, the manual page, the library, both
# headers, the CMake package, the pkg-config file and the licence, and
# nothing else, and that its pkg-config file, installed under /usr, gives
# plain flags with no paths at all.
#
#   cmake -DBUILD_DIR=... -DWORK=... -DCPACK=... -DVERSION=0.2.2 -DLIBDIR=lib/...
#         -P package_test.cmake
cmake_minimum_required(VERSION 3.21...3.25)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  skip("the Debian package, as dpkg-deb is not installed (Debian: dpkg)")
  finish_checks("package" "")
  return()
endif()
find_program(PKG_CONFIG pkg-config)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(FILE file)
# cpack reads the objects' kinds with file, for the shlibs file that the
# build asks for (and the dependencies, where dpkg-shlibdeps is installed):
# without it, cpack makes no package at all.
if(NOT FILE)
  skip("the Debian package, which cpack makes only where file is installed (Debian: file)")
  finish_checks("package" "")
  return()
endif()

file(REMOVE_RECURSE "${WORK}")
execute_process(COMMAND "${CPACK}" -G DEB -B "${WORK}" WORKING_DIRECTORY "${BUILD_DIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB debs "${WORK}/*.deb")
list(LENGTH debs count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB: status ${status}, packages '${debs}'\n${out}${err}")
endif()
get_filename_component(name "${debs}" NAME)
if(NOT name MATCHES "^tenvik_${VERSION}_[a-z0-9]+\\.deb$")
  fail("the package is called ${name}")
endif()

# The control fields.
execute_process(COMMAND "${DPKG_DEB}" --field "${debs}" Package Version Maintainer Depends
    Description
  OUTPUT_VARIABLE control)
set(fields "Package: tenvik\n" "Version: ${VERSION}\n" "Maintainer: [^\n]+ <[^\n]+>\n"
           "Description: [^\n]*compressor" "distributed under the MIT licence")
if(DPKG_SHLIBDEPS AND FILE)
  list(APPEND fields "Depends: [^\n]*(libstdc\\+\\+6|libc\\+\\+1)")
else()
  skip("the package's dependencies, found by dpkg-shlibdeps with file (Debian: dpkg-dev file)")
endif()
foreach(field IN LISTS fields)
  if(NOT control MATCHES "${field}")
    # Depends comes from dpkg-shlibdeps, which needs dpkg-dev and file.
    fail("the control fields do not match '${field}':\n${control}")
  endif()
endforeach()

# The contents, exactly: every file and link, and nothing else.
execute_process(COMMAND "${DPKG_DEB}" --contents "${debs}" OUTPUT_VARIABLE listing)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(contents "")
foreach(line IN LISTS listing)
  if(line MATCHES "^[-l][^ ]+ +[^ ]+ +[0-9]+ [0-9-]+ [0-9:]+ \\./([^ ]+)( -> (.*))?$")
    list(APPEND contents "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  endif()
endforeach()
list(SORT contents)
string(REPLACE "." ";" version_parts "${VERSION}")
list(GET version_parts 0 major)
list(GET version_parts 1 minor)
if(major EQUAL 0)
  set(soversion "${major}.${minor}")  # 0.x: the soname follows the minor version
else()
  set(soversion "${major}")
endif()
set(lib usr/${LIBDIR})
set(expected
  usr/bin/tenvik
  usr/include/tenvik/tenvik.h
  usr/include/tenvik/tenvik.hpp
  ${lib}/cmake/tenvik/tenvikConfig.cmake
  ${lib}/cmake/tenvik/tenvikConfigVersion.cmake
  ${lib}/cmake/tenvik/tenvik-shared-targets-release.cmake
  ${lib}/cmake/tenvik/tenvik-shared-targets.cmake
  "${lib}/libtenvik.so -> libtenvik.so.${soversion}"
  "${lib}/libtenvik.so.${soversion} -> libtenvik.so.${VERSION}"
  ${lib}/libtenvik.so.${VERSION}
  ${lib}/pkgconfig/tenvik.pc
  usr/share/doc/tenvik/changelog.gz
  usr/share/doc/tenvik/copyright
  usr/share/man/man1/tenvik.1.gz)
list(SORT expected)
if(NOT contents STREQUAL expected)
  string(REPLACE ";" "\n  " contents "${contents}")
  string(REPLACE ";" "\n  " expected "${expected}")
  fail("the package holds\n  ${contents}\nwhere it should hold\n  ${expected}")
endif()

# What it installs: the licence, and a pkg-config file for /usr.
set(root "${WORK}/root")
execute_process(COMMAND "${DPKG_DEB}" --extract "${debs}" "${root}" RESULT_VARIABLE status)
file(READ "${root}/usr/share/doc/tenvik/copyright" copyright)
if(NOT copyright MATCHES "^Format: [^\n]+\nUpstream-Name: tenvik\n\nFiles: \\*\nCopyright: 2026 The tenvik developers\nLicense: Expat\n MIT License\n")
  fail("the copyright file:\n${copyright}")
endif()
file(READ "${root}/${lib}/pkgconfig/tenvik.pc" pc)
if(NOT pc MATCHES "\nprefix=/usr\n")
  fail("tenvik.pc in the package:\n${pc}")
endif()
if(PKG_CONFIG)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${root}/${lib}/pkgconfig"
      "${PKG_CONFIG}" --cflags --libs tenvik
    RESULT_VARIABLE status OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT flags STREQUAL "-ltenvik")
    fail("pkg-config on the package's tenvik.pc gives '${flags}${err}', not just -ltenvik")
  endif()
else()
  skip("the package's tenvik.pc with pkg-config, which is not installed (Debian: pkg-config)")
endif()

# The package keeps a shared library as Debian asks: a shlibs file naming
# its soname, dpkg's ldconfig trigger, stripped objects.
foreach(part IN ITEMS shlibs triggers)
  execute_process(COMMAND "${DPKG_DEB}" --info "${debs}" ${part} OUTPUT_VARIABLE ${part})
endforeach()
if(NOT shlibs STREQUAL "libtenvik ${soversion} tenvik (>= ${VERSION})\n")
  fail("the shlibs file: '${shlibs}'")
endif()
if(NOT triggers STREQUAL "activate-noawait ldconfig\n")
  fail("the triggers file: '${triggers}'")
endif()

# lintian, where it is installed, finds no error, and no warning but those
# that one package holding the program, the library and its development
# files must draw (INSTALL.md says why it is one package).
find_program(LINTIAN lintian)
if(LINTIAN)
  execute_process(COMMAND "${LINTIAN}" --tag-display-limit 0 "${debs}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(accepted "link-to-shared-library-in-wrong-package" "package-name-doesnt-match-sonames"
               "maintainer-script-empty")
  string(REGEX MATCHALL "(^|\n)[EWX]: [^\n]*" tags "${out}")
  foreach(tag IN LISTS tags)
    string(STRIP "${tag}" tag)
    if(NOT tag MATCHES "^W: tenvik: ([a-z0-9-]+)" OR NOT CMAKE_MATCH_1 IN_LIST accepted)
      fail("lintian: ${tag}")
    endif()
  endforeach()
else()
  skip("the package under lintian, which is not installed (Debian: lintian)")
endif()

file(REMOVE_RECURSE "${WORK}")
finish_checks("package" "package checks passed")

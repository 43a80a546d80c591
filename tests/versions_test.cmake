# SPDX-License-Identifier: MIT
#
# "Which version do I have" has one answer wherever a user asks it: the
# newest entry of NEWS.md, the manual page's title line and its VERSION
# section, the Debian changelog made from NEWS.md, pkg-config --modversion,
# the CMake package's version file, the header's TENVIK_VERSION_NUMBER and
# TENVIK_VERSION_STRING, the linked library's tenvik_version_number() and
# tenvik_version_string(), and the Python module's __version__ all name
# the project's version.  (The Debian package's Version field, which dpkg
# -s shows, is checked by package_test.cmake.)
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK=... -DVERSION=0.2.2 -DCC=...
#         -DLIBRARY_FILE=... [-DFLAGS=...] [-DEMULATOR=...]
#         [-DPYTHON=... -DPYTHON_PATH=... | -DPYTHON_SKIP=<why not>] -P versions_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 major)
list(GET parts 1 minor)
list(GET parts 2 release)
math(EXPR number "${major} * 10000 + ${minor} * 100 + ${release}")

# NEWS.md: its newest entry is this version, and gives the date.
file(READ "${SOURCE_DIR}/NEWS.md" news)
if(NOT news MATCHES "\n## ([0-9.]+) \\(([0-9]+-[0-9]+-[0-9]+)\\)\n")
  fail("NEWS.md has no entry '## VERSION (YYYY-MM-DD)'")
elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  fail("the newest entry of NEWS.md is ${CMAKE_MATCH_1}, not ${VERSION}: add one for ${VERSION}")
else()
  set(date "${CMAKE_MATCH_2}")
endif()

# The manual page, as the build wrote it and as it is installed.
file(READ "${BUILD_DIR}/tenvik.1" page)
if(NOT page MATCHES "\n\\.TH TENVIK 1 ${date} \"tenvik ${VERSION}\" "
   OR NOT page MATCHES "\n\\.SH VERSION\n[^\n]*\n\\.B tenvik\n${VERSION}\\.\n")
  string(REGEX MATCH "\\.TH [^\n]*" title "${page}")
  fail("the manual page does not say tenvik ${VERSION} of ${date}: ${title}")
endif()

# The Debian changelog, made from NEWS.md.
file(READ "${BUILD_DIR}/changelog" changelog)
if(NOT changelog MATCHES "^tenvik \\(${VERSION}\\) unstable")
  string(REGEX MATCH "^[^\n]*" first "${changelog}")
  fail("the Debian changelog begins '${first}'")
endif()

# pkg-config, on the file that an install writes (its prefix filled in).
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  file(READ "${BUILD_DIR}/tenvik.pc.in" pc)
  string(REPLACE "@TENVIK_PC_PREFIX@" "${WORK}/prefix" pc "${pc}")
  file(WRITE "${WORK}/pc/tenvik.pc" "${pc}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${WORK}/pc"
      "${PKG_CONFIG}" --modversion tenvik
    OUTPUT_VARIABLE said ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT said STREQUAL VERSION)
    fail("pkg-config --modversion tenvik says '${said}${err}'")
  endif()
else()
  skip("pkg-config --modversion, as pkg-config is not installed (Debian: pkg-config)")
endif()

# The CMake package's version file.
file(READ "${BUILD_DIR}/tenvikConfigVersion.cmake" config_version)
if(NOT config_version MATCHES "set\\(PACKAGE_VERSION \"${VERSION}\"\\)")
  fail("tenvikConfigVersion.cmake does not give ${VERSION}")
endif()

# The header's number and text and the linked library's, from a C program
# that needs the C library alone beside it.
file(WRITE "${WORK}/version.c" "#include <stdio.h>
#include <tenvik/tenvik.h>
int main(void) {
    printf(\"%d %u %s %s\\n\", TENVIK_VERSION_NUMBER, tenvik_version_number(),
           TENVIK_VERSION_STRING, tenvik_version_string());
    return 0;
}
")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND "${CC}" ${flags} -I "${SOURCE_DIR}/include" "${WORK}/version.c"
    "${LIBRARY_FILE}" -o "${WORK}/version"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("building the C program that prints the version: ${out}${err}")
else()
  get_filename_component(library_dir "${LIBRARY_FILE}" DIRECTORY)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${library_dir}" ${EMULATOR}
      "${WORK}/version"
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT said STREQUAL "${number} ${number} ${VERSION} ${VERSION}\n")
    fail("TENVIK_VERSION_NUMBER, tenvik_version_number(), TENVIK_VERSION_STRING and "
      "tenvik_version_string() are '${said}${err}', not ${number} ${number} ${VERSION} ${VERSION}")
  endif()
endif()

# The Python module, where it is built.
if(PYTHON)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PYTHONPATH=${PYTHON_PATH}" "${PYTHON}" -c
      "import tenvik; print(tenvik.__version__)"
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT said STREQUAL VERSION)
    fail("tenvik.__version__ is '${said}${err}'")
  endif()
elseif(PYTHON_SKIP)
  skip("${PYTHON_SKIP}")
else()
  skip("tenvik.__version__, as this build has no Python module")
endif()

file(REMOVE_RECURSE "${WORK}")
finish_checks("version" "every place that names the version names ${VERSION}")

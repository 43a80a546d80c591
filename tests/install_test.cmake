# Installs the build into a fresh prefix and checks what lands there.
#
#   cmake -DBUILD_DIR=... -DPREFIX=... -DSOURCE_DIR=... -DBINDIR=bin -DLIBDIR=lib
#         -DINCLUDEDIR=include -DMANDIR=share/man -P install_test.cmake
#
# The prefix is a directory of the build tree, removed first, so the test
# never writes outside the build and always sees this build's files only.
cmake_minimum_required(VERSION 3.25)

set(failures 0)
macro(fail what)
  message(SEND_ERROR "FAIL: ${what}")
  math(EXPR failures "${failures} + 1")
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${out}${err}")
endif()

set(expected
  ${BINDIR}/tenvik
  ${MANDIR}/man1/tenvik.1
  ${LIBDIR}/libtenvik.a
  ${LIBDIR}/cmake/tenvik/tenvikConfig.cmake
  ${LIBDIR}/cmake/tenvik/tenvikConfigVersion.cmake
  ${LIBDIR}/cmake/tenvik/tenvikTargets.cmake
  ${LIBDIR}/pkgconfig/tenvik.pc)
# The public headers are whatever include/ holds.
file(GLOB_RECURSE public_headers RELATIVE "${SOURCE_DIR}/include" "${SOURCE_DIR}/include/*")
foreach(header IN LISTS public_headers)
  list(APPEND expected ${INCLUDEDIR}/${header})
endforeach()
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    fail("not installed: ${file}")
  endif()
endforeach()
# The engine's own headers stay private.
file(GLOB_RECURSE leaked "${PREFIX}/${INCLUDEDIR}/*codec*" "${PREFIX}/${INCLUDEDIR}/*byte_stream*")
if(leaked)
  fail("private headers installed: ${leaked}")
endif()

# The installed program works: an empty file compresses to the one byte 7F.
set(work "${PREFIX}/../install-test-work")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(WRITE "${work}/empty" "")
execute_process(COMMAND "${PREFIX}/${BINDIR}/tenvik" c empty empty.tv WORKING_DIRECTORY "${work}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out)
file(READ "${work}/empty.tv" packed HEX)
if(NOT status EQUAL 0 OR NOT out STREQUAL "empty (0 bytes) -> empty.tv (1 bytes) in 0.00 s.\n"
   OR NOT packed STREQUAL "7f")
  fail("installed tenvik: status ${status}, report '${out}', output '${packed}'")
endif()

# The installed manual page renders, without a single warning.
set(page "${PREFIX}/${MANDIR}/man1/tenvik.1")
find_program(MAN man)
if(MAN)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 MANPAGER=cat PAGER=cat
    "${MAN}" --warnings -l "${page}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "SYNOPSIS.*EXIT STATUS")
    fail("man -l: status ${status}, stderr '${err}'")
  endif()
else()
  fail("man not found (install man-db)")
endif()
find_program(MANDOC mandoc)
if(MANDOC)
  execute_process(COMMAND "${MANDOC}" -Tlint "${page}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    fail("mandoc -Tlint: ${out}${err}")
  endif()
endif()

# pkg-config finds the package in the prefix and points into it.
find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig"
    "${PKG_CONFIG}" --cflags --libs tenvik
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "-I[^ ]*/${INCLUDEDIR}" OR NOT out MATCHES "-ltenvik( |$)")
    fail("pkg-config: status ${status}, '${out}${err}'")
  endif()
endif()

# A program embeds the installed library both ways a user would: through
# the CMake package, and with the compiler flags that pkg-config gives.
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/consumer" -B "${work}/consumer"
    "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${work}/consumer"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(status EQUAL 0)
  execute_process(COMMAND "${work}/consumer/consumer"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
endif()
if(NOT status EQUAL 0 OR NOT out STREQUAL "round trip ok\n")
  fail("program built with find_package(tenvik): status ${status}\n${out}${err}")
endif()
if(PKG_CONFIG)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env "PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig"
      "${PKG_CONFIG}" --cflags --libs tenvik
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
  execute_process(COMMAND "${CXX}" -std=c++20 ${extra} "${SOURCE_DIR}/tests/consumer/main.cpp"
      ${flags} -o "${work}/consumer-pc"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    execute_process(COMMAND "${work}/consumer-pc"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  if(NOT status EQUAL 0 OR NOT out STREQUAL "round trip ok\n")
    fail("program built with pkg-config: status ${status}\n${out}${err}")
  endif()
else()
  fail("pkg-config not found (install pkg-config)")
endif()

file(REMOVE_RECURSE "${work}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} install check(s) failed")
endif()
message(STATUS "install checks passed")

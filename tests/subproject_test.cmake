# SPDX-License-Identifier: MIT
#
# Builds tests/subproject, a project that takes tenvik in with
# add_subdirectory or FetchContent, without GoogleTest, and checks what
# tenvik gives it: the alias tenvik::tenvik, which its programs link (its C
# program as C, though the parent enables C++ too); none of
# tenvik's tests in its ctest; none of tenvik's files in its install.
#
#   cmake -DSOURCE_DIR=<tenvik> -DWORK=<dir> -DVIA=add_subdirectory|FetchContent
#         -DCC=... -DCXX=... [-DFLAGS=...] [-DC_FLAGS=...] -P subproject_test.cmake
cmake_minimum_required(VERSION 3.21...3.25)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
set(build "${WORK}/build")
# No GoogleTest: a find_package(GTest) would fail.
run_or_stop("configuring the parent"
  "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/subproject" -B "${build}"
    "-DTENVIK_SOURCE_DIR=${SOURCE_DIR}" "-DTENVIK_VIA=${VIA}" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
    "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}")
run_or_stop("building the parent" "${CMAKE_COMMAND}" --build "${build}" --parallel 4)

foreach(program IN ITEMS parent parent_c)
  execute_process(COMMAND "${build}/${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "^(round trip|c interface) ok\n$")
    fail("${program}: status ${status}\n${out}${err}")
  endif()
endforeach()

# The parent enables C and C++, and its C program on tenvik::tenvik is
# linked as C, by the C compiler, with no C++ runtime, as the installed
# package links it.
# (The link line is there to read under the Makefile generators.)
set(link_file "${build}/CMakeFiles/parent_c.dir/link.txt")
if(EXISTS "${link_file}")
  file(STRINGS "${link_file}" link_line LIMIT_COUNT 1)
  string(FIND "${link_line}" "${CC} " at)
  if(NOT at EQUAL 0)
    fail("parent_c is not linked by the C compiler ${CC}:\n${link_line}")
  endif()
endif()
find_program(READELF readelf)
if(READELF)
  execute_process(COMMAND "${READELF}" -d "${build}/parent_c" OUTPUT_VARIABLE dynamic
    RESULT_VARIABLE status)
  if(status EQUAL 0 AND dynamic MATCHES "libstdc\\+\\+|libc\\+\\+|libgcc_s")
    fail("parent_c loads a C++ runtime:\n${dynamic}")
  endif()
endif()

execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -N
  OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT out MATCHES "Test +#1: parent_round_trip\n" OR NOT out MATCHES "\nTotal Tests: 1\n")
  fail("the parent's ctest lists more than its own test:\n${out}${err}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${WORK}/prefix"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(GLOB_RECURSE installed "${WORK}/prefix/*")
if(NOT status EQUAL 0 OR installed)
  fail("installing the parent: status ${status}, installed '${installed}'\n${out}${err}")
endif()

file(REMOVE_RECURSE "${WORK}")
finish_checks("subproject" "subproject checks passed")

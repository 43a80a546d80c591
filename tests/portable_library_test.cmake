# SPDX-License-Identifier: MIT
#
# The library's sources as a system without glibc's extensions compiles
# them: with TENVIK_PORTABLE, which turns every Linux-only call into its
# POSIX fallback, the objects build warning-free and refer to nothing that
# only glibc has.
#
#   cmake -DSOURCE_DIR=... -DWORK=... -DCXX=... -P portable_library_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
find_program(NM nm REQUIRED)
foreach(source IN ITEMS block_coder c_api check)
  set(object "${WORK}/${source}.o")
  execute_process(COMMAND "${CXX}" -std=c++20 -DTENVIK_PORTABLE -Wall -Wextra -pedantic -Werror
      "-I${SOURCE_DIR}/src" "-I${SOURCE_DIR}/include" -c "${SOURCE_DIR}/src/codec/${source}.cpp"
      -o "${object}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${source}.cpp with TENVIK_PORTABLE: status ${status}\n${out}${err}")
    continue()
  endif()
  execute_process(COMMAND "${NM}" -u "${object}" OUTPUT_VARIABLE undefined)
  if(undefined MATCHES "program_invocation|__progname")
    fail("${source}.o with TENVIK_PORTABLE still needs glibc's program name:\n${undefined}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
finish_checks("portability" "portability checks passed")

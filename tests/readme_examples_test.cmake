# SPDX-License-Identifier: MIT
#
# Compiles the README's library examples exactly as they stand, with every
# warning an error, links them with the library, and runs them, so that
# the examples cannot drift from the interface.  An example is the fenced
# block that follows a line "<!-- example: NAME -->"; NAME's extension
# says whether it is C (.c) or C++ (.cpp).
#
#   cmake -DREADME=... -DINCLUDE_DIR=... -DLIBRARY_FILE=... -DCXX_RUNTIME=-lstdc++
#         -DCC=... -DCXX=... [-DFLAGS=...] [-DC_FLAGS=...] -DTENVIK=<the program> -DWORK=... -P readme_examples_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Cut the marked blocks out of the README.  (Read as one string: the code
# holds semicolons, which a list of lines would split.)
file(READ "${README}" text)
set(examples "")
set(marker_regex "<!-- example: ([a-z_]+\\.(c|cpp)) -->\n```[a-z]*\n")
while(text MATCHES "${marker_regex}")
  set(name "${CMAKE_MATCH_1}")
  string(FIND "${text}" "${CMAKE_MATCH_0}" at)
  string(LENGTH "${CMAKE_MATCH_0}" marker_length)
  math(EXPR at "${at} + ${marker_length}")
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "\n```\n" code_end)
  if(code_end EQUAL -1)
    message(FATAL_ERROR "the README's ${name} has no closing fence")
  endif()
  math(EXPR code_end "${code_end} + 1")
  string(SUBSTRING "${text}" 0 ${code_end} code)
  file(WRITE "${WORK}/${name}" "${code}")
  list(APPEND examples "${name}")
  string(SUBSTRING "${text}" ${code_end} -1 text)
endwhile()
if(NOT "example.cpp" IN_LIST examples OR NOT "example.c" IN_LIST examples)
  message(FATAL_ERROR "the README's examples example.cpp and example.c were not found: '${examples}'")
endif()

separate_arguments(cxx_flags UNIX_COMMAND "${FLAGS}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
foreach(example IN LISTS examples)
  if(example MATCHES "\\.c$")
    set(compile "${CC}" -std=c99 -pedantic)
    set(flags ${c_flags})
  else()
    set(compile "${CXX}" -std=c++20 -Wpedantic)
    set(flags ${cxx_flags})
  endif()
  execute_process(COMMAND ${compile} -Wall -Wextra -Werror ${flags} "-I${INCLUDE_DIR}"
      "${WORK}/${example}" "${LIBRARY_FILE}" ${CXX_RUNTIME} -o "${WORK}/${example}.bin"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("the README's ${example} does not compile:\n${out}${err}")
  endif()
endforeach()

# A shared library is found beside itself.
get_filename_component(library_dir "${LIBRARY_FILE}" DIRECTORY)
set(run "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${library_dir}")

# example.cpp is a filter: its compressed bytes must be the program's, and
# restoring them must give the input back.
if(EXISTS "${WORK}/example.cpp.bin")
  execute_process(COMMAND ${run} "${WORK}/example.cpp.bin" c INPUT_FILE "${README}"
    OUTPUT_FILE "${WORK}/readme.tv" RESULT_VARIABLE status ERROR_VARIABLE err)
  execute_process(COMMAND "${TENVIK}" c "${README}" "${WORK}/readme.program.tv"
    OUTPUT_QUIET RESULT_VARIABLE program_status)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${WORK}/readme.tv"
    "${WORK}/readme.program.tv" RESULT_VARIABLE differs)
  if(NOT status EQUAL 0 OR NOT program_status EQUAL 0 OR differs)
    fail("example.cpp c: status ${status}, ${err}; its bytes differ from tenvik c's: ${differs}")
  endif()
  execute_process(COMMAND ${run} "${WORK}/example.cpp.bin" d INPUT_FILE "${WORK}/readme.tv"
    OUTPUT_FILE "${WORK}/readme.out" RESULT_VARIABLE status ERROR_VARIABLE err)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${README}" "${WORK}/readme.out"
    RESULT_VARIABLE differs)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR differs)
    fail("example.cpp d: status ${status}, '${err}', restored differs: ${differs}")
  endif()
  # A cut stream restores with a warning and status 1.
  execute_process(COMMAND head -c 100 INPUT_FILE "${WORK}/readme.tv" OUTPUT_FILE "${WORK}/cut.tv")
  execute_process(COMMAND ${run} "${WORK}/example.cpp.bin" d INPUT_FILE "${WORK}/cut.tv"
    OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "not one whole stream")
    fail("example.cpp d on a cut stream: status ${status}, '${err}'")
  endif()
endif()

if(EXISTS "${WORK}/example.c.bin")
  execute_process(COMMAND ${run} "${WORK}/example.c.bin" RESULT_VARIABLE status OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out MATCHES "bytes" OR NOT err STREQUAL "")
    fail("example.c: status ${status}\n${out}${err}")
  endif()
endif()

file(REMOVE_RECURSE "${WORK}")
finish_checks("README example" "README examples compile and run")

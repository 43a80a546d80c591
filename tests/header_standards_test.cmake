# SPDX-License-Identifier: MIT
#
# The public headers under every language standard they promise, with
# -Wall -Wextra -pedantic -Werror, by each compiler at hand: tenvik.h as C99,
# C11 and C17 and as C++98 to C++20, with C11's checks of the states' layout
# and of the constant bound; tenvik.hpp as C++17 and C++20, built and run
# against the library; below C++17 tenvik.hpp must stop with its own #error
# rather than with errors from inside it, as must tenvik.hpp without
# exceptions; tenvik_error_name must be one function, as it was in 0.2.0,
# whose address and type a program takes; and from C++11 on, with
# TENVIK_STRICT_ERROR_NAME, an enum of either kind handed to
# tenvik_error_name() must not compile.
#
#   cmake -DSOURCE_DIR=... -DWORK=... -DLIBRARY_FILE=... -DCC=... -DCXX=...
#         [-DFLAGS=...] [-DEMULATOR=...] -P header_standards_test.cmake
#
# EMULATOR runs the programs built for another processor (qemu-user).
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(headers "${CMAKE_CURRENT_LIST_DIR}/headers")
set(strict -Wall -Wextra -pedantic -Werror "-I${SOURCE_DIR}/include")
separate_arguments(extra UNIX_COMMAND "${FLAGS}")

set(c_compilers "${CC}")
set(cxx_compilers "${CXX}")
find_program(CLANG clang)
find_program(CLANGXX clang++)
if(CLANG AND NOT CC MATCHES "clang")
  list(APPEND c_compilers "${CLANG}")
endif()
if(CLANGXX AND NOT CXX MATCHES "clang")
  list(APPEND cxx_compilers "${CLANGXX}")
endif()

function(expect_builds what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    fail("${what}: status ${status}\n${out}${err}")
  endif()
endfunction()

foreach(cc IN LISTS c_compilers)
  foreach(std IN ITEMS c99 c11 c17)
    expect_builds("tenvik.h as ${std} by ${cc}"
      "${cc}" -std=${std} ${strict} -c "${headers}/c_header.c" -o "${WORK}/c.o")
  endforeach()
  # The layout as the target sees it: with this build's flags (a -m32, a
  # toolchain's), so only by the build's own compiler.
  if(cc STREQUAL CC)
    foreach(std IN ITEMS c11 c17)
      expect_builds("the states' layout and the constant bound as ${std} by ${cc}"
        "${cc}" -std=${std} ${strict} -c "${headers}/c11_layout.c" -o "${WORK}/layout.o")
    endforeach()
  endif()
endforeach()

foreach(cxx IN LISTS cxx_compilers)
  foreach(std IN ITEMS c++98 c++03 c++11 c++14 c++17 c++20)
    expect_builds("tenvik.h as ${std} by ${cxx}"
      "${cxx}" -x c++ -std=${std} ${strict} -c "${headers}/c_header.c" -o "${WORK}/cxx.o")
    expect_builds("tenvik_error_name as a function, as ${std} by ${cxx}"
      "${cxx}" -std=${std} ${strict} -fsyntax-only "${headers}/error_name_as_function.cpp")
  endforeach()
  foreach(std IN ITEMS c++17 c++20)
    if(cxx STREQUAL CXX)
      # The library's own compiler also links and runs the program on it.
      set(program "${WORK}/cxx_header_${std}")
      expect_builds("tenvik.hpp as ${std} by ${cxx}"
        "${cxx}" -std=${std} ${strict} ${extra} "${headers}/cxx_header.cpp" "${LIBRARY_FILE}"
        -o "${program}")
      if(EXISTS "${program}")
        get_filename_component(library_dir "${LIBRARY_FILE}" DIRECTORY)
        execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${library_dir}"
          ${EMULATOR} "${program}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
          fail("the program on tenvik.hpp as ${std} by ${cxx}: status ${status}")
        endif()
      endif()
    else()
      expect_builds("tenvik.hpp as ${std} by ${cxx}"
        "${cxx}" -std=${std} ${strict} -fsyntax-only "${headers}/cxx_header.cpp")
    endif()
  endforeach()
  foreach(std IN ITEMS c++11 c++14 c++17 c++20)
    foreach(value IN ITEMS TENVIK_ERROR_BAD_STATE TENVIK_STREAM_PAST_END)
      execute_process(COMMAND "${cxx}" -std=${std} ${strict} -DENUM_VALUE=${value} -fsyntax-only
          "${headers}/error_name_of_enum.cpp"
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(status EQUAL 0 OR NOT err MATCHES "delete")
        fail("tenvik_error_name(${value}) as ${std} by ${cxx} is not refused:\n${out}${err}")
      endif()
    endforeach()
  endforeach()
  foreach(std IN ITEMS c++11 c++14)
    execute_process(COMMAND "${cxx}" -std=${std} ${strict} -fsyntax-only
        "${headers}/cxx_include_only.cpp"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX MATCHALL "error:" errors "${err}")
    list(LENGTH errors count)
    if(status EQUAL 0 OR NOT err MATCHES "tenvik.hpp> needs C\\+\\+17 or later" OR count GREATER 1)
      fail("tenvik.hpp as ${std} by ${cxx} does not stop with its one #error:\n${out}${err}")
    endif()
  endforeach()
  foreach(std IN ITEMS c++17 c++20)
    execute_process(COMMAND "${cxx}" -std=${std} ${strict} -fno-exceptions -fsyntax-only
        "${headers}/cxx_include_only.cpp"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    string(REGEX MATCHALL "error:" errors "${err}")
    list(LENGTH errors count)
    if(status EQUAL 0 OR NOT err MATCHES "-fno-exceptions\\); include <tenvik/tenvik.h>"
       OR count GREATER 1)
      fail("tenvik.hpp with -fno-exceptions as ${std} by ${cxx} does not stop with its one #error:\n${out}${err}")
    endif()
  endforeach()
endforeach()

file(REMOVE_RECURSE "${WORK}")
finish_checks("header" "header checks passed")

# SPDX-License-Identifier: MIT
#
# The README's library examples, built as a reader builds them: the build is
# installed into a prefix of one's own, "$HOME/.local" with HOME a scratch
# directory, and each example is built on that install the two ways the
# README's Install section gives, by running its commands as they stand:
#
#   - the block after "<!-- consumer: own prefix -->", shell commands that
#     point pkg-config at the prefix and give the program an rpath;
#   - the block after "<!-- consumer: CMakeLists.txt -->", the lines a
#     project adds to find and link the CMake package, configured with
#     -DCMAKE_PREFIX_PATH="$HOME/.local".
#
# Every program then runs with neither PKG_CONFIG_PATH nor LD_LIBRARY_PATH
# set, so a shared library is found by the rpath alone, as the README says.
# The examples also compile against the installed headers with every warning
# an error.  An example is the fenced block that follows a line
# "<!-- example: NAME -->"; NAME's extension says whether it is C (.c) or
# C++ (.cpp).
#
#   cmake -DREADME=... -DBUILD_DIR=<the build to install> -DLIBDIR=lib -DINCLUDEDIR=include
#         -DBINDIR=bin -DCC=... -DCXX=... [-DFLAGS=...] [-DC_FLAGS=...] -DWORK=...
#         -P readme_examples_test.cmake
#
# FLAGS are the C++ compiler's flags for a program on this library (the
# sanitizers', for one), C_FLAGS the C compiler's, FLAGS again if not given.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
set(home "${WORK}/home")
set(prefix "${home}/.local")
file(MAKE_DIRECTORY "${home}")
run_or_stop("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
# The reader's environment: a home of its own, and nothing of the caller's
# that would find the library for the README's commands.
set(env "${CMAKE_COMMAND}" -E env "HOME=${home}" --unset=PKG_CONFIG_PATH --unset=LD_LIBRARY_PATH
  --unset=CMAKE_PREFIX_PATH)

# The fenced block after the line `marker`, into `var`.  (Read as one
# string: the code holds semicolons, which a list of lines would split.)
file(READ "${README}" readme)
function(block_after marker var)
  string(FIND "${readme}" "${marker}\n```" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the README has no block after '${marker}'")
  endif()
  string(SUBSTRING "${readme}" ${at} -1 text)
  string(FIND "${text}" "\n" eol)
  math(EXPR eol "${eol} + 1")
  string(SUBSTRING "${text}" ${eol} -1 text)  # the opening fence and what follows
  string(FIND "${text}" "\n" eol)
  math(EXPR eol "${eol} + 1")
  string(SUBSTRING "${text}" ${eol} -1 text)
  string(FIND "${text}" "\n```\n" code_end)
  if(code_end EQUAL -1)
    message(FATAL_ERROR "the README's block after '${marker}' has no closing fence")
  endif()
  math(EXPR code_end "${code_end} + 1")
  string(SUBSTRING "${text}" 0 ${code_end} code)
  set(${var} "${code}" PARENT_SCOPE)
endfunction()

set(examples "")
set(text "${readme}")
while(text MATCHES "<!-- example: ([a-z_]+\\.(c|cpp)) -->\n")
  set(name "${CMAKE_MATCH_1}")
  block_after("<!-- example: ${name} -->" code)
  file(WRITE "${WORK}/${name}" "${code}")
  list(APPEND examples "${name}")
  string(FIND "${text}" "<!-- example: ${name} -->" at)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${text}" ${at} -1 text)
endwhile()
if(NOT "example.cpp" IN_LIST examples OR NOT "example.c" IN_LIST examples)
  message(FATAL_ERROR "the README's examples example.cpp and example.c were not found: '${examples}'")
endif()
block_after("<!-- consumer: own prefix -->" pkg_config_commands)
block_after("<!-- consumer: CMakeLists.txt -->" cmake_lines)

if(NOT DEFINED C_FLAGS)
  set(C_FLAGS "${FLAGS}")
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
  execute_process(COMMAND ${compile} -Wall -Wextra -Werror ${flags} "-I${prefix}/${INCLUDEDIR}"
      -fsyntax-only "${WORK}/${example}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("the README's ${example} is not clean against the installed headers:\n${out}${err}")
  endif()
endforeach()

# Runs the program built from `example` (how: `via`) and checks what it does.
# example.cpp is a filter: its compressed bytes must be the installed
# program's, restoring them must give the input back, and a cut stream
# restores with a warning and status 1.  example.c checks itself.
set(tenvik "${prefix}/${BINDIR}/tenvik")
function(check_program program example via)
  set(what "${example} built ${via}")
  set(scratch "${WORK}/run")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  if(example STREQUAL "example.c")
    execute_process(COMMAND ${env} "${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out
      ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT out MATCHES "bytes" OR NOT err STREQUAL "")
      fail("${what}: status ${status}\n${out}${err}")
    endif()
    return()
  endif()
  execute_process(COMMAND ${env} "${program}" c INPUT_FILE "${README}"
    OUTPUT_FILE "${scratch}/readme.tv" RESULT_VARIABLE status ERROR_VARIABLE err)
  execute_process(COMMAND "${tenvik}" c "${README}" "${scratch}/readme.program.tv"
    OUTPUT_QUIET RESULT_VARIABLE program_status)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${scratch}/readme.tv"
    "${scratch}/readme.program.tv" RESULT_VARIABLE differs)
  if(NOT status EQUAL 0 OR NOT program_status EQUAL 0 OR differs)
    fail("${what}, c: status ${status}, ${err}; its bytes differ from tenvik c's: ${differs}")
    return()
  endif()
  execute_process(COMMAND ${env} "${program}" d INPUT_FILE "${scratch}/readme.tv"
    OUTPUT_FILE "${scratch}/readme.out" RESULT_VARIABLE status ERROR_VARIABLE err)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${README}" "${scratch}/readme.out"
    RESULT_VARIABLE differs)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR differs)
    fail("${what}, d: status ${status}, '${err}', restored differs: ${differs}")
  endif()
  execute_process(COMMAND head -c 100 INPUT_FILE "${scratch}/readme.tv" OUTPUT_FILE "${scratch}/cut.tv")
  execute_process(COMMAND ${env} "${program}" d INPUT_FILE "${scratch}/cut.tv"
    OUTPUT_QUIET RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 1 OR NOT err MATCHES "not one whole stream")
    fail("${what}, d on a cut stream: status ${status}, '${err}'")
  endif()
endfunction()

# pkg-config: each compiling line of the block, after its export lines, in a
# directory holding the example as the README's myprog.c or myprog.cpp.  The
# compiler is this build's, with its flags (a sanitized library needs them),
# and the library directory is the install's, which the README says varies.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  skip("the examples built with pkg-config, which is not installed (Debian: pkg-config)")
else()
  string(REPLACE "/lib/pkgconfig" "/${LIBDIR}/pkgconfig" pkg_config_commands "${pkg_config_commands}")
  string(REGEX REPLACE "\n$" "" pkg_config_commands "${pkg_config_commands}")
  string(REPLACE "\n" ";" lines "${pkg_config_commands}")
  set(exports "")
  set(built "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^export ")
      string(APPEND exports "${line}\n")
      continue()
    endif()
    if(line MATCHES "^c\\+\\+ .* myprog\\.cpp ")
      set(example example.cpp)
      string(REGEX REPLACE "^c\\+\\+ " "\"${CXX}\" ${FLAGS} " command "${line}")
    elseif(line MATCHES "^cc .* myprog\\.c ")
      set(example example.c)
      string(REGEX REPLACE "^cc " "\"${CC}\" ${C_FLAGS} " command "${line}")
    else()
      fail("the README's own-prefix block holds a line this test does not know: '${line}'")
      continue()
    endif()
    set(dir "${WORK}/pkg-config-${example}")
    file(MAKE_DIRECTORY "${dir}")
    string(REPLACE "example" "myprog" source "${example}")
    file(COPY_FILE "${WORK}/${example}" "${dir}/${source}")
    execute_process(COMMAND ${env} sh -c "${exports}${command}" WORKING_DIRECTORY "${dir}"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT EXISTS "${dir}/myprog")
      fail("the README's '${line}' fails: status ${status}\n${out}${err}")
      continue()
    endif()
    check_program("${dir}/myprog" ${example} "with pkg-config")
    list(APPEND built ${example})
  endforeach()
  if(NOT "example.cpp" IN_LIST built OR NOT "example.c" IN_LIST built)
    fail("the README's own-prefix block does not build both examples: '${built}'")
  endif()
endif()

# CMake: a project of the example alone with the README's lines, configured
# with the prefix as the README says.
foreach(example IN ITEMS example.cpp example.c)
  set(dir "${WORK}/cmake-${example}")
  string(REPLACE "example" "myprog" source "${example}")
  file(MAKE_DIRECTORY "${dir}")
  file(COPY_FILE "${WORK}/${example}" "${dir}/${source}")
  file(WRITE "${dir}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(myprog LANGUAGES C CXX)
add_executable(myprog ${source})
${cmake_lines}")
  configure_and_build("${dir}/build" ${env} "${CMAKE_COMMAND}" -S "${dir}" -B "${dir}/build"
      "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}"
      "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}")
  if(NOT status EQUAL 0)
    fail("${example} with the README's CMake lines: status ${status}\n${output}")
  else()
    check_program("${dir}/build/myprog" ${example} "with the CMake package")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
finish_checks("README example" "README examples built on an install in a prefix of one's own, with pkg-config and CMake, and run")

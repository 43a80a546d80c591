# SPDX-License-Identifier: MIT
#
# The examples of examples/, built as a reader builds them: the build is
# installed into a prefix of one's own, "$HOME/.local" with HOME a scratch
# directory, and the examples are built on that install the two ways that
# INSTALL.md gives, each as it stands:
#
#   - INSTALL.md's block after "<!-- own prefix -->", shell commands that
#     install, point pkg-config at the prefix and build the examples with
#     an rpath, run in a scratch tree whose build/ is the build under test;
#   - examples/CMakeLists.txt, configured with -DCMAKE_PREFIX_PATH as its
#     comment says.
#
# Every program then runs with neither PKG_CONFIG_PATH nor LD_LIBRARY_PATH
# set, so a shared library is found by the rpath alone, as INSTALL.md says.
# The examples also compile against the installed headers with every
# warning an error, and what README.md, INSTALL.md and docs/library.md
# quote from the examples must be lines of them.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=<the build to install> -DLIBDIR=lib -DINCLUDEDIR=include
#         -DBINDIR=bin -DCC=... -DCXX=... [-DFLAGS=...] [-DC_FLAGS=...] -DWORK=...
#         -P examples_test.cmake
#
# FLAGS are the C++ compiler's flags for a program on this library (the
# sanitizers', for one), C_FLAGS the C compiler's, FLAGS again if not given.
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
set(home "${WORK}/home")
set(prefix "${home}/.local")
file(MAKE_DIRECTORY "${home}")
# The reader's environment: a home of its own, and nothing of the caller's
# that would find the library for the commands.
set(env "${CMAKE_COMMAND}" -E env "HOME=${home}" --unset=PKG_CONFIG_PATH --unset=LD_LIBRARY_PATH
  --unset=CMAKE_PREFIX_PATH)
set(examples_dir "${SOURCE_DIR}/examples")
set(examples example.cpp example.c)

# The fenced block after the line `marker` of the file `doc`, into `var`.
# (Read as one string: the code holds semicolons, which a list of lines
# would split.)
function(block_after doc marker var)
  file(READ "${SOURCE_DIR}/${doc}" text)
  string(FIND "${text}" "${marker}\n```" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${doc} has no block after '${marker}'")
  endif()
  string(SUBSTRING "${text}" ${at} -1 text)
  foreach(line IN ITEMS marker fence)
    string(FIND "${text}" "\n" eol)
    math(EXPR eol "${eol} + 1")
    string(SUBSTRING "${text}" ${eol} -1 text)
  endforeach()
  string(FIND "${text}" "\n```\n" code_end)
  if(code_end EQUAL -1)
    message(FATAL_ERROR "${doc}'s block after '${marker}' has no closing fence")
  endif()
  math(EXPR code_end "${code_end} + 1")
  string(SUBSTRING "${text}" 0 ${code_end} code)
  set(${var} "${code}" PARENT_SCOPE)
endfunction()

# What the docs quote from the examples, after a line "<!-- from FILE -->",
# is lines of FILE as they stand.
foreach(doc IN ITEMS README.md INSTALL.md docs/library.md)
  file(READ "${SOURCE_DIR}/${doc}" text)
  string(REGEX MATCHALL "<!-- from examples/[A-Za-z_.]+ -->" markers "${text}")
  foreach(marker IN LISTS markers)
    string(REGEX REPLACE "<!-- from (.*) -->" "\\1" quoted_file "${marker}")
    file(READ "${SOURCE_DIR}/${quoted_file}" file_text)
    set(file_text "\n${file_text}")
    block_after(${doc} "${marker}" quoted)
    # Line by line, without lists, as the code holds semicolons.
    while(NOT quoted STREQUAL "")
      string(FIND "${quoted}" "\n" eol)
      string(SUBSTRING "${quoted}" 0 ${eol} line)
      math(EXPR eol "${eol} + 1")
      string(SUBSTRING "${quoted}" ${eol} -1 quoted)
      string(FIND "${file_text}" "\n${line}\n" at)
      if(at EQUAL -1)
        fail("${doc} quotes '${line}', which is not a line of ${quoted_file}")
      endif()
    endwhile()
  endforeach()
endforeach()

if(NOT DEFINED C_FLAGS)
  set(C_FLAGS "${FLAGS}")
endif()
separate_arguments(cxx_flags UNIX_COMMAND "${FLAGS}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS}")
run_or_stop("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(example IN LISTS examples)
  if(example MATCHES "\\.c$")
    set(compile "${CC}" -std=c99 -pedantic)
    set(flags ${c_flags})
  else()
    set(compile "${CXX}" -std=c++20 -Wpedantic)
    set(flags ${cxx_flags})
  endif()
  execute_process(COMMAND ${compile} -Wall -Wextra -Werror ${flags} "-I${prefix}/${INCLUDEDIR}"
      -fsyntax-only "${examples_dir}/${example}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("examples/${example} is not clean against the installed headers:\n${out}${err}")
  endif()
endforeach()

# Runs the program built from `example` (how: `via`) and checks what it does.
# example.cpp is a filter: its compressed bytes must be the installed
# program's, restoring them must give the input back, and a cut stream
# restores with a warning and status 1.  example.c checks itself.
set(tenvik "${prefix}/${BINDIR}/tenvik")
set(sample "${SOURCE_DIR}/README.md")
function(check_program program example via)
  set(what "${example} built ${via}")
  set(scratch "${WORK}/run")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  if(example STREQUAL "example.c")
    execute_process(COMMAND ${env} "${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out
      ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL ""
       OR NOT out MATCHES "^36 bytes -> [0-9]+ bytes -> 36 bytes \\(library [0-9]+\\)\n$")
      fail("${what}: status ${status}\n${out}${err}")
    endif()
    return()
  endif()
  execute_process(COMMAND ${env} "${program}" c INPUT_FILE "${sample}"
    OUTPUT_FILE "${scratch}/readme.tv" RESULT_VARIABLE status ERROR_VARIABLE err)
  execute_process(COMMAND "${tenvik}" c "${sample}" "${scratch}/readme.program.tv"
    OUTPUT_QUIET RESULT_VARIABLE program_status)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${scratch}/readme.tv"
    "${scratch}/readme.program.tv" RESULT_VARIABLE differs)
  if(NOT status EQUAL 0 OR NOT program_status EQUAL 0 OR differs)
    fail("${what}, c: status ${status}, ${err}; its bytes differ from tenvik c's: ${differs}")
    return()
  endif()
  execute_process(COMMAND ${env} "${program}" d INPUT_FILE "${scratch}/readme.tv"
    OUTPUT_FILE "${scratch}/readme.out" RESULT_VARIABLE status ERROR_VARIABLE err)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${sample}" "${scratch}/readme.out"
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

# pkg-config: INSTALL.md's block, run as it stands in a scratch tree that
# holds the examples and whose build/ is the build under test.  The
# compilers are this build's, with its flags (a sanitized library needs
# them), and the library directory is the install's, which INSTALL.md says
# varies.
find_program(PKG_CONFIG pkg-config)
if(NOT PKG_CONFIG)
  skip("the examples built with pkg-config, which is not installed (Debian: pkg-config)")
else()
  block_after(INSTALL.md "<!-- own prefix -->" commands)
  set(tree "${WORK}/tree")
  file(MAKE_DIRECTORY "${tree}")
  file(COPY "${examples_dir}" DESTINATION "${tree}")
  file(CREATE_LINK "${BUILD_DIR}" "${tree}/build" SYMBOLIC)
  string(REPLACE "/lib/pkgconfig" "/${LIBDIR}/pkgconfig" commands "${commands}")
  string(REGEX REPLACE "(^|\n)c\\+\\+ " "\\1\"${CXX}\" ${FLAGS} " commands "${commands}")
  string(REGEX REPLACE "(^|\n)cc " "\\1\"${CC}\" ${C_FLAGS} " commands "${commands}")
  execute_process(COMMAND ${env} sh -ec "${commands}" WORKING_DIRECTORY "${tree}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("INSTALL.md's own-prefix block fails: status ${status}\n${commands}\n${out}${err}")
  endif()
  foreach(pair IN ITEMS "example.cpp example" "example.c example-c")
    separate_arguments(pair)
    list(GET pair 0 example)
    list(GET pair 1 program)
    if(NOT EXISTS "${tree}/build/${program}")
      fail("INSTALL.md's own-prefix block does not build build/${program}")
    else()
      check_program("${tree}/build/${program}" ${example} "with pkg-config")
      file(REMOVE "${tree}/build/${program}")  # out of the build under test
    endif()
  endforeach()
endif()

# CMake: examples/CMakeLists.txt as it stands, configured with the prefix.
set(build "${WORK}/cmake-build")
configure_and_build("${build}" ${env} "${CMAKE_COMMAND}" -S "${examples_dir}" -B "${build}"
    "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${FLAGS}")
if(NOT status EQUAL 0)
  fail("examples/CMakeLists.txt: status ${status}\n${output}")
else()
  check_program("${build}/example" example.cpp "with the CMake package")
  check_program("${build}/example-c" example.c "with the CMake package")
endif()

file(REMOVE_RECURSE "${WORK}")
finish_checks("example" "the examples built on an install in a prefix of one's own, with pkg-config and CMake, and run")

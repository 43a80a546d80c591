# SPDX-License-Identifier: MIT
#
# The README's quick start on a machine without GoogleTest: its command, as
# it stands but for GoogleTest hidden from the configure and a bounded -j,
# runs in a copy of the source tree, and must build the program and the
# library, say that the tests are off and how to get them, and compress and
# restore the sample.  Its test command is CI's.
#
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=<this build> -DWORK=... -P quick_start_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# The quick start is the first command after the heading: the packages that
# building needs, installed by scripts/install-debian-packages, then
# "cmake -S . -B build" and the rest.  The install is left out here (this
# machine has the packages, and a test installs nothing).
file(READ "${SOURCE_DIR}/README.md" readme)
string(FIND "${readme}" "\n## Quick start\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the README has no Quick start")
endif()
string(SUBSTRING "${readme}" ${at} -1 readme)
if(NOT readme MATCHES "\nscripts/install-debian-packages to-build && (cmake -S \\. -B build [^\n]*)\n")
  message(FATAL_ERROR "the README's Quick start has no command 'scripts/install-debian-packages to-build && cmake -S . -B build ...'")
endif()
set(command "${CMAKE_MATCH_1}")

# Its test command installs the tests' packages too, builds and runs every
# test, failing when there are none, and it is the one that CI's .ci/run
# runs first, with its number of jobs filled in.
if(NOT readme MATCHES "\nscripts/install-debian-packages to-build to-test && (cmake -S \\. -B build && cmake --build build -j && ctest --test-dir build [^\n]*)\n")
  fail("the README's Quick start has no test command 'scripts/install-debian-packages to-build to-test && cmake -S . -B build && cmake --build build -j && ctest --test-dir build ...'")
else()
  set(test_command "${CMAKE_MATCH_1}")
  if(test_command MATCHES " -(L|LE|R|E|U) ")
    fail("the README's test command leaves tests out: ${test_command}")
  endif()
  if(NOT test_command MATCHES " --no-tests=error ")
    fail("the README's test command passes when there are no tests (no --no-tests=error): ${test_command}")
  endif()
  string(REPLACE "--build build -j " "--build build -j\"$jobs\" " in_ci "${test_command}")
  string(REPLACE "-j\"$(nproc)\"" "-j\"$jobs\"" in_ci "${in_ci}")
  file(READ "${SOURCE_DIR}/.ci/run" ci)
  string(FIND "${ci}" "${in_ci}" at)
  if(at EQUAL -1)
    fail("CI's .ci/run does not run the README's test command as\n  ${in_ci}")
  endif()
endif()
string(REGEX REPLACE "^cmake -S \\. -B build " "cmake -S . -B build -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "
  hidden "${command}")
string(REPLACE " -j " " -j4 " hidden "${hidden}")

# A copy of the sources: everything but version control and build trees.
file(RELATIVE_PATH binary_in_source "${SOURCE_DIR}" "${BINARY_DIR}")
set(tree "${WORK}/tenvik")
file(COPY "${SOURCE_DIR}/" DESTINATION "${tree}"
  REGEX "/\\.git$" EXCLUDE
  REGEX "/build[^/]*$" EXCLUDE
  REGEX "/__pycache__$" EXCLUDE)
if(NOT binary_in_source MATCHES "^\\.\\./" AND NOT binary_in_source MATCHES "/")
  file(REMOVE_RECURSE "${tree}/${binary_in_source}")
endif()

execute_process(COMMAND sh -c "${hidden}" WORKING_DIRECTORY "${tree}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("the quick start without GoogleTest: status ${status}\n${hidden}\n${out}${err}")
endif()
string(REGEX REPLACE "[ \n]+" " " said "${err}")
if(NOT said MATCHES "GoogleTest was not found, so the tests are off" OR NOT said MATCHES "libgtest-dev"
   OR NOT said MATCHES "-DTENVIK_TESTS=OFF")
  fail("the configure without GoogleTest does not say that the tests are off and how to get them:\n${err}")
endif()
if(NOT out MATCHES "samples/harbour.txt \\([0-9]+ bytes\\) -> build/harbour.tv"
   OR NOT out MATCHES "build/harbour.tv \\([0-9]+ bytes\\) -> build/harbour.txt")
  fail("the quick start's two report lines are missing:\n${out}")
endif()
if(EXISTS "${tree}/build/tests")
  fail("the build without GoogleTest has a tests directory")
endif()

file(REMOVE_RECURSE "${WORK}")
finish_checks("quick start" "the quick start builds and runs without GoogleTest")

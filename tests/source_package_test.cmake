# SPDX-License-Identifier: MIT
#
# The release's source package, made as CONTRIBUTING.md's recipe makes it
# (cpack --config CPackSourceConfig.cmake in a build directory), holds the
# sources and nothing else, and builds and passes tests outside any git
# checkout:
#   - every entry lies under tenvik-VERSION/;
#   - where git knows the tree, every file git tracks is in it, and no file
#     that git ignores (a build tree, a cache) is;
#   - unpacked in a scratch directory, it configures with the tests on,
#     builds, and passes the tests named by TESTS (a regular expression):
#     the format, the program, the library, the install and the versions.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=<a configured build> -DCPACK=... -DVERSION=...
#         -DWORK=... -DCC=... -DCXX=... -DTESTS=<regex> -P source_package_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
run_or_stop("cpack --config CPackSourceConfig.cmake"
  "${CPACK}" --config "${BUILD_DIR}/CPackSourceConfig.cmake" -B "${WORK}/package")
set(tarball "${WORK}/package/tenvik-${VERSION}.tar.gz")
if(NOT EXISTS "${tarball}")
  file(GLOB made "${WORK}/package/*")
  message(FATAL_ERROR "cpack made '${made}', not tenvik-${VERSION}.tar.gz")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tzf "${tarball}" OUTPUT_VARIABLE listing)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(packed "")
foreach(entry IN LISTS listing)
  if(NOT entry MATCHES "^tenvik-${VERSION}/(.*)$")
    fail("the package holds '${entry}', outside tenvik-${VERSION}/")
    continue()
  endif()
  set(path "${CMAKE_MATCH_1}")
  if(path STREQUAL "" OR path MATCHES "/$")
    continue()  # a directory
  endif()
  if(path MATCHES "^(build[^/]*|\\.git)(/|$)|(^|/)__pycache__/")
    fail("the package holds '${path}', which building or version control left in the tree")
  endif()
  list(APPEND packed "${path}")
endforeach()

find_program(GIT git)
if(GIT AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" ls-files OUTPUT_VARIABLE tracked
    RESULT_VARIABLE status)
  string(REGEX REPLACE "\n$" "" tracked "${tracked}")
  string(REPLACE "\n" ";" tracked "${tracked}")
  foreach(path IN LISTS tracked)
    if(NOT path IN_LIST packed)
      fail("the package lacks '${path}', which git tracks")
    endif()
  endforeach()
  # What git ignores is what building and testing leave behind.
  string(REPLACE ";" "\n" names "${packed}")
  file(WRITE "${WORK}/listing" "${names}\n")
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" check-ignore --no-index --stdin
    INPUT_FILE "${WORK}/listing" OUTPUT_VARIABLE ignored)
  if(NOT ignored STREQUAL "")
    fail("the package holds files that git ignores:\n${ignored}")
  endif()
elseif(EXISTS "${SOURCE_DIR}/.git")
  skip("the package against the files git tracks, as git is not installed (Debian: git)")
else()
  skip("the package against the files git tracks, as this tree is no git checkout")
endif()

# Unpacked away from the tree and from git, it builds and its tests pass.
file(MAKE_DIRECTORY "${WORK}/unpacked")
run_or_stop("unpacking" "${CMAKE_COMMAND}" -E tar xzf "${tarball}" WORKING_DIRECTORY "${WORK}/unpacked")
set(tree "${WORK}/unpacked/tenvik-${VERSION}")
set(build "${tree}/build")
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 4)  # as the other builds of the tests, at most 4 jobs
configure_and_build("${build}" "${CMAKE_COMMAND}" -S "${tree}" -B "${build}" -DTENVIK_TESTS=ON
  -DTENVIK_WERROR=ON "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the unpacked sources do not build:\n${output}")
endif()
execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -j4 -R "${TESTS}"
    --output-on-failure
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "100% tests passed")
  fail("the tests of the unpacked sources:\n${out}${err}")
elseif(NOT out MATCHES "tests passed, 0 tests failed out of ([0-9]+)" OR CMAKE_MATCH_1 LESS 50)
  fail("the unpacked sources ran too few tests:\n${out}")
endif()

file(REMOVE_RECURSE "${WORK}")
finish_checks("source package" "the source package holds the sources, and builds and passes its tests outside git")

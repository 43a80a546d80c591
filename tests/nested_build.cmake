# SPDX-License-Identifier: MIT
#
# Configures and builds another build of this project beside the test's own,
# for the tests that need it built another way (the shared library):
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... "-DOPTIONS=-DA=1;-DB=2" -P nested_build.cmake
#
# The directory is kept between runs, so that a second run only rebuilds what
# changed.
cmake_minimum_required(VERSION 3.21...3.25)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)
run_or_stop("configuring ${BUILD_DIR}" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" ${OPTIONS})
run_or_stop("building ${BUILD_DIR}" "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --parallel 4)
message(STATUS "built ${BUILD_DIR}")

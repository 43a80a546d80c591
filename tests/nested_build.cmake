# SPDX-License-Identifier: MIT
#
# Configures and builds another build of this project beside the test's own,
# for the tests that need it built another way (the shared library):
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... "-DOPTIONS=-DA=1;-DB=2" -P nested_build.cmake
#
# The directory is kept between runs, so that a second run only rebuilds what
# changed.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}" ${OPTIONS}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring ${BUILD_DIR} failed (${status}):\n${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --parallel 4
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building ${BUILD_DIR} failed (${status}):\n${out}${err}")
endif()
message(STATUS "built ${BUILD_DIR}")

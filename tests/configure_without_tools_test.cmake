# SPDX-License-Identifier: MIT
#
# A configure with the tests on never stops for want of an optional tool:
# the Python module's interpreter missing, or no interpreter before 3.9 for
# the test that wants one.  Each case configures the project afresh and
# must pass, and the stand-in test must say why it did not run, its name
# untouched by the reason (a ";" in a reason once split a name in two).
#
#   cmake -DSOURCE_DIR=... -DWORK=... -DCC=... -DCXX=... -P configure_without_tools_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/empty")

# Configures case `name` with the options after it and the environment of
# `case_env`; then the named test must be the stand-in that prints
# "SKIPPED: " and `reason`.
function(expect_skip name test reason)
  set(build "${WORK}/${name}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env ${case_env}
      "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${build}" -DTENVIK_TESTS=ON
      "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    fail("${name}: the configure failed (${status}):\n${out}${err}")
    return()
  endif()
  execute_process(COMMAND "${CMAKE_CTEST_COMMAND}" --test-dir "${build}" -R "^${test}$" -V
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(FIND "${out}" "SKIPPED: ${reason}" at)
  if(NOT status EQUAL 0 OR at EQUAL -1 OR NOT out MATCHES "Test +#[0-9]+: ${test} [.]+\\*+Skipped")
    fail("${name}: ${test} is not the stand-in that says 'SKIPPED: ${reason}':\n${out}${err}")
  endif()
endfunction()

# An interpreter named that is not there.
set(case_env "")
expect_skip(no_interpreter python_module "no Python interpreter /nonexistent/python3"
  -DPython3_EXECUTABLE=/nonexistent/python3)

# No interpreter before 3.9 anywhere it is looked for: an empty list of them.
execute_process(COMMAND /usr/bin/python3 -c "import sysconfig; print(sysconfig.get_config_var('INCLUDEPY'))"
  RESULT_VARIABLE status OUTPUT_VARIABLE include OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT EXISTS "${include}/Python.h")
  skip("a configure with no Python before 3.9, which needs /usr/bin/python3 and its development files (Debian: python3-dev)")
else()
  set(case_env "PYENV_ROOT=${WORK}/empty" "HOME=${WORK}/empty")
  expect_skip(no_old_interpreter python_old_interpreter "no Python before 3.9 on this machine"
    -DPython3_EXECUTABLE=/usr/bin/python3)
endif()

file(REMOVE_RECURSE "${WORK}")
finish_checks("configure" "the configures without the optional tools pass and name what they skip")

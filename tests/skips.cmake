# SPDX-License-Identifier: MIT
#
# The one way a test of this project says that it did not run: it prints a
# line that starts with "SKIPPED: " and its reason (in a cmake -P script,
# message(STATUS) adds "-- " before it), and ctest, told by
# SKIP_REGULAR_EXPRESSION, counts the test as skipped rather than passed.
# ctest shows nothing of a skipped test's output; .ci/run lists the reasons
# from the log.  GoogleTest's GTEST_SKIP is matched the same way by
# gtest_discover_tests.  include() it once, before the tests are added.

# Marks the tests named that may print "SKIPPED: " when they run: a check
# that wants a tool this machine lacks, a program that finds no interpreter.
function(tenvik_may_skip)
  set_tests_properties(${ARGN} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")
endfunction()

# A test that cannot run in this build at all is still listed, and says why.
# The name is a plain identifier, never text such as the reason: a ";" in
# it would split it into two arguments, and ctest -R reads it as a pattern.
# The reason, one quoted argument of the command, keeps any ";" as it is.
function(tenvik_skipped_test name reason)
  if(NOT name MATCHES "^[A-Za-z0-9_.-]+$")
    message(FATAL_ERROR "tenvik_skipped_test: '${name}' is no test name (letters, digits, _ . -)")
  endif()
  add_test(NAME "${name}" COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ${reason}")
  tenvik_may_skip("${name}")
endfunction()

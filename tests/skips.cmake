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

# Every test's runs get a temporary directory of the test's own ($TMPDIR,
# under the build tree, as /tmp is: sticky and open to all, since some runs
# are another user's), so that nothing a test or the program under it
# leaves lands in the system's: the tests of one executable share one, in
# which the harness makes each process a directory of its own
# (harness.cpp).  Every test needs the fixture whose cleanup,
# temporary_directory_clean, runs after all of them and fails on any file of
# ours that the system's temporary directories gained meanwhile.
set(tenvik_test_temporaries "${PROJECT_BINARY_DIR}/tests/temporaries")
function(tenvik_test_temporary_directory name out)
  set(dir "${tenvik_test_temporaries}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND chmod 1777 "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# The properties that gtest_discover_tests gives every test of `executable`.
function(tenvik_gtest_properties executable out)
  tenvik_test_temporary_directory("${executable}" dir)
  set(${out} ENVIRONMENT "TMPDIR=${dir}" FIXTURES_REQUIRED tenvik_temporaries PARENT_SCOPE)
endfunction()

# The same for every test added so far in the calling directory: called at
# the end of each directory that adds tests.
function(tenvik_own_temporary_directories)
  get_property(names DIRECTORY PROPERTY TESTS)
  foreach(name IN LISTS names)
    if(name MATCHES "^temporary_directory_(start|clean)$")
      continue()
    endif()
    tenvik_test_temporary_directory("${name}" dir)
    set_property(TEST "${name}" APPEND PROPERTY ENVIRONMENT "TMPDIR=${dir}")
    set_property(TEST "${name}" APPEND PROPERTY FIXTURES_REQUIRED tenvik_temporaries)
  endforeach()
endfunction()

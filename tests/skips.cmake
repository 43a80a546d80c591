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

# Every test's runs get a temporary directory of the test's own ($TMPDIR),
# so that nothing a test or the program under it leaves lands in the
# system's: the tests of one executable share one, in which the harness
# makes each process a directory of its own (harness.cpp).  They are made
# in one directory of the suite's in the system's temporary directory
# (where the tests' directories always were: a build tree under /root is
# closed to the user nobody that many tests run as), sticky and open to
# all as /tmp is.  The fixture tenvik_temporaries, which every test needs,
# makes them before the first test and removes them after the last, once
# temporary_directory_clean has found no file of ours that the system's
# temporary directories gained meanwhile (temporaries_check.cmake).
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tenvik_system_temporaries "$ENV{TMPDIR}")
else()
  set(tenvik_system_temporaries /tmp)
endif()
string(MD5 tenvik_build_hash "${PROJECT_BINARY_DIR}")
string(SUBSTRING "${tenvik_build_hash}" 0 12 tenvik_build_hash)
set(tenvik_test_temporaries "${tenvik_system_temporaries}/tenvik-suite-${tenvik_build_hash}")
set_property(GLOBAL PROPERTY tenvik_test_temporary_directories "")
function(tenvik_test_temporary_directory name out)
  set(dir "${tenvik_test_temporaries}/${name}")
  set_property(GLOBAL APPEND PROPERTY tenvik_test_temporary_directories "${dir}")
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# The list of them for the fixture (tests/temporaries.txt in the build
# tree), once every directory has added its tests.
function(tenvik_write_test_temporaries)
  get_property(dirs GLOBAL PROPERTY tenvik_test_temporary_directories)
  list(JOIN dirs "\n" text)
  file(WRITE "${PROJECT_BINARY_DIR}/tests/temporaries.txt" "${text}\n")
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

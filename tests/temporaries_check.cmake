# SPDX-License-Identifier: MIT
#
# The suite leaves nothing of ours in the system's temporary directories:
# every test's runs have a TMPDIR of the test's own (skips.cmake), so a file
# that the program or a test made there since the suite started
# (temporary_directory_start touched STAMP) is a leak: a temporary or a stage
# (.NAME.tenvik-XXXXXX) that a run left.  The harness's own directories and
# captured outputs (tenvik-test-*, tenvik-out-*) are not looked for: they
# follow TMPDIR by construction, and on a machine where other suites run at
# once, theirs would be taken for ours.
#
# Before the first test (MODE=start) it makes the tests' own temporary
# directories, listed in LIST, inside SUITE; after the last it removes SUITE.
#
#   cmake -DMODE=start -DSTAMP=... -DLIST=... -DSUITE=... -P temporaries_check.cmake
#   cmake -DSTAMP=... -DLIST=... -DSUITE=... "-DDIRS=/tmp;/var/tmp" -P temporaries_check.cmake

if(MODE STREQUAL "start")
  file(TOUCH "${STAMP}")
  file(STRINGS "${LIST}" dirs)
  file(MAKE_DIRECTORY "${SUITE}" ${dirs})
  # Open to all and sticky, as /tmp is: some runs are another user's.
  execute_process(COMMAND chmod 1777 "${SUITE}" ${dirs} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "chmod 1777 of the tests' temporary directories failed")
  endif()
  return()
endif()
file(REMOVE_RECURSE "${SUITE}")
if(NOT EXISTS "${STAMP}")
  message(FATAL_ERROR "no ${STAMP}: temporary_directory_start did not run")
endif()
set(leaks "")
list(REMOVE_DUPLICATES DIRS)
foreach(dir IN LISTS DIRS)
  if(NOT IS_DIRECTORY "${dir}")
    continue()
  endif()
  file(GLOB entries LIST_DIRECTORIES true "${dir}/*" "${dir}/.*")
  foreach(entry IN LISTS entries)
    get_filename_component(name "${entry}" NAME)
    if(name MATCHES "^\\..*\\.tenvik-[A-Za-z0-9]+$" AND "${entry}" IS_NEWER_THAN "${STAMP}")
      list(APPEND leaks "${entry}")
    endif()
  endforeach()
endforeach()
if(leaks)
  list(JOIN leaks "\n  " shown)
  message(FATAL_ERROR "the suite left files of ours in the system's temporary directory:\n  ${shown}")
endif()
message(STATUS "nothing of ours in ${DIRS} since the suite started")

# SPDX-License-Identifier: MIT
#
# What the scripted tests (cmake -P) share: failures counted rather than
# stopping at the first, checks left out for want of a tool, a step that must
# succeed before anything can be checked, and the verdict at the end.
# include() it from the script.

# A failed check: reported, counted, and the script goes on.  The count is a
# global property, so that checks inside functions count too.
macro(fail what)
  message(SEND_ERROR "FAIL: ${what}")
  set_property(GLOBAL APPEND PROPERTY failures x)
endmacro()

# A check that this machine cannot make, for want of a tool that the test
# needs: the rest goes on, and the verdict is a skip rather than a pass, so
# that ctest shows the test as not run (skips.cmake: "SKIPPED: " and
# tenvik_may_skip) instead of passing it silently.
macro(skip what)
  message(STATUS "not checked: ${what}")
  set_property(GLOBAL APPEND PROPERTY skipped "${what}")
endmacro()

# Runs the command after `what`; if it fails, nothing after it can be
# checked, so the script stops with the command's output.
function(run_or_stop what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${out}${err}")
  endif()
endfunction()

# Runs the configure command in ARGN, then builds the tree `build` that it
# makes: how the tests build a project on the installed library.  Sets
# `status` (0 when both steps worked) and `output` (what the failing step
# printed) in the caller.
function(configure_and_build build)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(status EQUAL 0)
    execute_process(COMMAND "${CMAKE_COMMAND}" --build "${build}"
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  endif()
  set(status "${status}" PARENT_SCOPE)
  set(output "${out}${err}" PARENT_SCOPE)
endfunction()

# Ends the script: an error if any check failed, else a skip if some could
# not be made, else `passed` as a status.
function(finish_checks what passed)
  get_property(failures GLOBAL PROPERTY failures)
  list(LENGTH failures failures)
  if(failures GREATER 0)
    message(FATAL_ERROR "${failures} ${what} check(s) failed")
  endif()
  get_property(skipped GLOBAL PROPERTY skipped)
  if(skipped)
    list(JOIN skipped "; " skipped)
    message(STATUS "SKIPPED: ${skipped}; every other ${what} check passed")
    return()
  endif()
  message(STATUS "${passed}")
endfunction()

# SPDX-License-Identifier: MIT
#
# An interpreter older than the module supports, named with
# -DPython3_EXECUTABLE: TENVIK_PYTHON=ON stops the configuration and says
# why, AUTO configures without the module and warns.  (find_package alone
# would take its development files and build a module it cannot import.)
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/checks.cmake)

file(REMOVE_RECURSE ${WORK})
foreach(mode IN ITEMS ON AUTO)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/${mode} -DTENVIK_TESTS=OFF
      -DTENVIK_INSTALL=OFF -DTENVIK_PYTHON=${mode} -DPython3_EXECUTABLE=${OLD_PYTHON}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " said "${out}${err}")  # CMake wraps its messages
  if(NOT said MATCHES "is Python 3\\.[0-8]\\.[0-9]+, and the module needs 3\\.9 or later")
    fail("TENVIK_PYTHON=${mode} with ${OLD_PYTHON} does not say that it is too old:\n${out}${err}")
  endif()
  if(mode STREQUAL "ON" AND status EQUAL 0)
    fail("TENVIK_PYTHON=ON configures with ${OLD_PYTHON}")
  elseif(mode STREQUAL "AUTO")
    if(NOT status EQUAL 0)
      fail("TENVIK_PYTHON=AUTO does not configure without the module (${status}):\n${out}${err}")
    endif()
    if(said MATCHES "Python module: built for")
      fail("TENVIK_PYTHON=AUTO builds the module for ${OLD_PYTHON}")
    endif()
  endif()
endforeach()

finish_checks("Python before 3.9" "an interpreter before 3.9 is refused (ON) or left out with a warning (AUTO)")

# SPDX-License-Identifier: MIT
#
# The README's install of the Python module, into a staging directory
# (DESTDIR) instead of the interpreter's own: what it puts there, that the
# package imports from there and codes, and that a whole `cmake --install`
# under another prefix leaves the interpreter's directory alone.
include(${CMAKE_CURRENT_LIST_DIR}/../../tests/checks.cmake)

file(REMOVE_RECURSE ${WORK})
set(stage ${WORK}/stage)
run_or_stop("cmake --install --component python"
  ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${BUILD_DIR} --component python)

set(package ${stage}${INSTALL_DIR}/tenvik)
foreach(file __init__.py __init__.pyi _tenvik.pyi py.typed)
  if(NOT EXISTS ${package}/${file})
    fail("${package}/${file} is not installed")
  endif()
endforeach()
file(GLOB extension ${package}/_tenvik*.so)
if(NOT extension)
  fail("no extension _tenvik*.so in ${package}")
endif()

# From a directory of its own: the build tree's package is in the test's.
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${stage}${INSTALL_DIR} ${PYTHON} -c
    "import tenvik; assert tenvik.__file__.startswith('${stage}'), tenvik.__file__; data = b'installed ' * 1000; assert tenvik.decompress(tenvik.compress(data)) == data; print(tenvik.__version__)"
  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("the installed package does not import and code (${status}):\n${out}${err}")
endif()

# Everything else, under a prefix of its own: nothing of the module.
run_or_stop("cmake --install --prefix"
  ${CMAKE_COMMAND} -E env DESTDIR=${WORK}/whole ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /prefix)
file(GLOB_RECURSE stray ${WORK}/whole/*_tenvik* ${WORK}/whole/*/tenvik/__init__.py)
if(stray OR EXISTS ${WORK}/whole${INSTALL_DIR})
  fail("a whole install puts the Python module in place: ${stray}")
endif()

finish_checks("Python install" "the Python module installs as the README says")

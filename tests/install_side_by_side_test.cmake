# SPDX-License-Identifier: MIT
#
# Installs a static build and a shared build of the library into one prefix,
# as a distribution's -dev package does, and checks that each keeps its
# target: a program on tenvik::tenvik_static carries the library, one on
# tenvik::tenvik_shared loads it, and tenvik::tenvik is the shared one.
#
#   cmake -DSTATIC_BUILD=... -DSHARED_BUILD=... -DPREFIX=... -DSOURCE_DIR=...
#         -DLIBDIR=lib -DSOVERSION=0.2 -DCC=... -P install_side_by_side_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

file(REMOVE_RECURSE "${PREFIX}")
foreach(build IN ITEMS "${STATIC_BUILD}" "${SHARED_BUILD}")
  run_or_stop("cmake --install ${build}" "${CMAKE_COMMAND}" --install "${build}" --prefix "${PREFIX}")
endforeach()
foreach(file IN ITEMS libtenvik.a libtenvik.so.${SOVERSION} cmake/tenvik/tenvik-static-targets.cmake
                      cmake/tenvik/tenvik-shared-targets.cmake)
  if(NOT EXISTS "${PREFIX}/${LIBDIR}/${file}")
    fail("after both installs, ${LIBDIR}/${file} is missing")
  endif()
endforeach()

set(work "${PREFIX}-work")
file(REMOVE_RECURSE "${work}")
configure_and_build("${work}" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}/tests/consumer/side_by_side"
    -B "${work}" "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_C_COMPILER=${CC}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the project on both kinds: status ${status}\n${output}")
endif()

find_program(OBJDUMP objdump REQUIRED)
string(REPLACE "." "\\." soversion_pattern "${SOVERSION}")
foreach(kind IN ITEMS static shared chosen)
  set(program "${work}/consumer_${kind}")
  execute_process(COMMAND "${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "c interface ok\n")
    fail("consumer_${kind}: status ${status}\n${out}${err}")
  endif()
  execute_process(COMMAND "${OBJDUMP}" -p "${program}" OUTPUT_VARIABLE headers)
  if(headers MATCHES "NEEDED +libtenvik\\.so\\.${soversion_pattern}\n")
    set(loads TRUE)
  else()
    set(loads FALSE)
  endif()
  if(kind STREQUAL "static" AND loads)
    fail("the program on tenvik::tenvik_static loads libtenvik.so")
  elseif(NOT kind STREQUAL "static" AND NOT loads)
    fail("the program on tenvik::${kind} does not load libtenvik.so.${SOVERSION}")
  endif()
endforeach()

file(REMOVE_RECURSE "${work}" "${PREFIX}")
finish_checks("side-by-side install" "side-by-side install checks passed")

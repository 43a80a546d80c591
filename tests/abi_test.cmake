# SPDX-License-Identifier: MIT
#
# Holds the shared library to the binary interface of the release that its
# soname promises compatibility with (abi/, whose README says how that was
# made): builds this tree's shared library with debugging information,
# describes it with abidw and compares it with abidiff.  Under the same
# soname, functions may be added and nothing else may change, and the
# states keep their sizes; under a new soname nothing is promised, and the
# test says so.
#
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DBASELINE=abi/....abi -DCC=... -DCXX=...
#         -P abi_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

find_program(ABIDW abidw)
find_program(ABIDIFF abidiff)
if(NOT ABIDW OR NOT ABIDIFF)
  skip("the binary interface, as abidw and abidiff are not installed (Debian: abigail-tools)")
  finish_checks("ABI" "")
  return()
endif()

# A library left by an earlier version's build would be taken for this one.
file(GLOB stale "${BUILD_DIR}/libtenvik.so*")
if(stale)
  file(REMOVE ${stale})
endif()
run_or_stop("configuring ${BUILD_DIR}" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BUILD_DIR}"
  -DBUILD_SHARED_LIBS=ON -DTENVIK_TESTS=OFF -DTENVIK_PYTHON=OFF -DTENVIK_INSTALL=OFF
  -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_COMPILER=${CC}" "-DCMAKE_CXX_COMPILER=${CXX}")
run_or_stop("building ${BUILD_DIR}" "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target tenvik_shared
  --parallel 4)
file(GLOB library "${BUILD_DIR}/libtenvik.so.*.*.*")
list(LENGTH library count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "not one shared library in ${BUILD_DIR}: ${library}")
endif()

set(current "${BUILD_DIR}/libtenvik.abi")
run_or_stop("abidw" "${ABIDW}" --no-show-locs --no-comp-dir-path --no-corpus-path --short-locs
  --headers-dir "${SOURCE_DIR}/include/tenvik" --drop-private-types --drop-undefined-syms
  --out-file "${current}" "${library}")

file(READ "${BASELINE}" released)
file(READ "${current}" built)
foreach(what IN ITEMS released built)
  if(NOT ${what} MATCHES "<abi-corpus [^>]*soname='([^']+)'")
    message(FATAL_ERROR "no soname in the ${what} interface")
  endif()
  set(${what}_soname "${CMAKE_MATCH_1}")
endforeach()
if(NOT built_soname STREQUAL released_soname)
  message(STATUS "the soname is ${built_soname}, the baseline's ${released_soname}: a new "
    "interface, held to nothing; its release replaces the baseline (abi/README.md)")
  finish_checks("ABI" "ABI checks passed")
  return()
endif()

# Added functions are compatible; any other change, a type's size among
# them, is not.  (The library itself, not its description: abidiff 2.2
# fails an assertion reading two descriptions of this library.)
execute_process(COMMAND "${ABIDIFF}" --no-added-syms --headers-dir2 "${SOURCE_DIR}/include/tenvik"
    --drop-private-types "${BASELINE}" "${library}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("abidiff against ${BASELINE} (status ${status}): ${built_soname} changed its interface\n${out}${err}")
endif()
# abidiff can file a changed size under a change of a member's kind (the
# union that the states once were, now an array): the states' sizes are
# compared apart.
foreach(type IN ITEMS tenvik_encoder tenvik_decoder tenvik_in_buffer tenvik_out_buffer)
  foreach(what IN ITEMS released built)
    if(NOT ${what} MATCHES "<class-decl name='${type}' size-in-bits='([0-9]+)'")
      message(FATAL_ERROR "no ${type} in the ${what} interface")
    endif()
    set(${what}_size "${CMAKE_MATCH_1}")
  endforeach()
  if(NOT built_size EQUAL released_size)
    fail("${type} is ${built_size} bits, under a soname that promised ${released_size}")
  endif()
endforeach()
message(STATUS "${out}")
finish_checks("ABI" "ABI checks passed")

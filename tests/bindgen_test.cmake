# SPDX-License-Identifier: MIT
#
# The states as a binding generator lays them out: Rust's bindgen on the
# installed header must give each state as an array of u64, with the size
# of TENVIK_*_SIZE and alignment 8, and a state after a byte in a Rust
# structure must land at offset 8 (as in C), not 1.  The layout tests that
# bindgen writes, and that last check, are compiled and run when rustc is
# at hand; otherwise only the generated declarations are checked.
#
#   cmake -DSOURCE_DIR=... -DWORK=... -P bindgen_test.cmake
cmake_minimum_required(VERSION 3.21)

include(${CMAKE_CURRENT_LIST_DIR}/checks.cmake)

find_program(BINDGEN bindgen)
if(NOT BINDGEN)
  skip("the states through bindgen, which is not installed (Debian: bindgen)")
  finish_checks("bindgen" "")
  return()
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(bindings "${WORK}/tenvik.rs")
# The code is left as bindgen writes it, unformatted: rustfmt is no part of
# Debian's bindgen, and where a rustfmt is on PATH its layout is its own.
# Newer bindgens say so with --formatter=none, older ones (Debian 12's
# 0.60) with --no-rustfmt-bindings.
execute_process(COMMAND "${BINDGEN}" --help OUTPUT_VARIABLE help ERROR_QUIET)
if(help MATCHES "--formatter")
  set(unformatted --formatter=none)
else()
  set(unformatted --no-rustfmt-bindings)
endif()
# bindgen parses the header with libclang, which it loads when it starts,
# and which needs clang's own headers (stddef.h): Debian's bindgen depends
# on neither, and says so only by failing.
execute_process(COMMAND "${BINDGEN}" "${SOURCE_DIR}/include/tenvik/tenvik.h" --size_t-is-usize
    ${unformatted} --allowlist-type "tenvik_.*" --allowlist-function "tenvik_.*"
    --output "${bindings}" -- "-I${SOURCE_DIR}/include"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 AND "${out}${err}" MATCHES "Unable to find libclang")
  skip("the states through bindgen, which finds no libclang (Debian: libclang1-14)")
  finish_checks("bindgen" "")
  return()
elseif(NOT status EQUAL 0 AND "${out}${err}" MATCHES "'std[a-z]+\\.h' file not found")
  skip("the states through bindgen, whose libclang finds no headers of its own (Debian: libclang-common-14-dev)")
  finish_checks("bindgen" "")
  return()
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "bindgen failed (${status}):\n${out}${err}")
endif()
file(READ "${bindings}" generated)
# Matched with every space and line break taken out, so that any layout of
# the same tokens matches.
string(REGEX REPLACE "[ \t\r\n]+" "" tokens "${generated}")
foreach(state IN ITEMS encoder decoder)
  if(NOT tokens MATCHES "pubstructtenvik_${state}{pubopaque:\\[u64;192usize\\],?}")
    fail("bindgen does not give tenvik_${state} as [u64; 192]:\n${generated}")
  endif()
  # assert_eq!(align_of::<T>(), 8usize) in older bindgens, an array index
  # [align_of::<T>() - 8usize] that fails to compile otherwise in newer ones.
  if(NOT tokens MATCHES "align_of::<tenvik_${state}>\\(\\)(,|-)8usize")
    fail("bindgen does not align tenvik_${state} to 8")
  endif()
endforeach()

find_program(RUSTC rustc)
if(NOT RUSTC)
  skip("bindgen's layout tests, as rustc is not installed (Debian: rustc)")
  finish_checks("bindgen" "")
  return()
endif()
file(APPEND "${bindings}" "
#[repr(C)]
pub struct after_a_byte {
    pub flag: u8,
    pub decoder: tenvik_decoder,
}

#[test]
fn a_state_after_a_byte_lands_on_its_alignment() {
    let holder = ::std::mem::MaybeUninit::<after_a_byte>::uninit();
    let base = holder.as_ptr();
    let offset = unsafe { ::std::ptr::addr_of!((*base).decoder) as usize - base as usize };
    assert_eq!(offset, 8);
}
")
run_or_stop("rustc --test" "${RUSTC}" --test --edition 2018 -A warnings -o "${WORK}/layout"
  "${bindings}")
execute_process(COMMAND "${WORK}/layout" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "test result: ok")
  fail("bindgen's layout tests: status ${status}\n${out}${err}")
endif()
file(REMOVE_RECURSE "${WORK}")
finish_checks("bindgen" "bindgen layout checks passed")

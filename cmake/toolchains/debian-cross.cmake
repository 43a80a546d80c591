# SPDX-License-Identifier: MIT
#
# What the Debian cross toolchains have in common; each toolchain file in
# this directory sets tenvik_cross_triplet (the GNU triplet of the
# g++-TRIPLET package) and tenvik_cross_processor, then includes this file.
#
# The target's libraries come from /usr/TRIPLET, where Debian's cross
# packages put them.  Programs built for another processor run under
# qemu-user: the static build of qemu (Debian's qemu-user-static), whose own
# loader cannot be confused by an LD_PRELOAD meant for the target, with -L
# pointing at the target's libraries.  Tests that start the built programs
# get the same prefix through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${tenvik_cross_processor})
set(CMAKE_C_COMPILER ${tenvik_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${tenvik_cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${tenvik_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(DEFINED tenvik_cross_qemu)
  find_program(tenvik_qemu NAMES ${tenvik_cross_qemu}-static ${tenvik_cross_qemu} REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${tenvik_qemu} -L /usr/${tenvik_cross_triplet})
endif()

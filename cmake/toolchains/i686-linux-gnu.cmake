# SPDX-License-Identifier: MIT
# 32-bit x86 (Debian i386), with g++-i686-linux-gnu: long, size_t and the
# pointers are 32 bits wide, so it shows any count that is not 64-bit.
#
# An x86-64 kernel runs these programs as they are, with no emulator: the
# i386 loader and libraries come from libc6-i386, lib32gcc-s1 and
# lib32stdc++6, which install beside the 64-bit ones (unlike g++-multilib,
# which Debian does not let share a machine with the cross compilers).
set(tenvik_cross_triplet i686-linux-gnu)
set(tenvik_cross_processor i686)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

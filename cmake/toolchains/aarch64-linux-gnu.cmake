# SPDX-License-Identifier: MIT
# 64-bit Arm (Debian arm64), with g++-aarch64-linux-gnu; the tests run under
# qemu-aarch64.  cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
set(tenvik_cross_triplet aarch64-linux-gnu)
set(tenvik_cross_processor aarch64)
set(tenvik_cross_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

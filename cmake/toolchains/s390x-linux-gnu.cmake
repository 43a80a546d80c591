# SPDX-License-Identifier: MIT
# IBM Z (Debian s390x), with g++-s390x-linux-gnu: 64-bit and big-endian, so
# it shows any byte order that has crept into the format.  The tests run
# under qemu-s390x.
set(tenvik_cross_triplet s390x-linux-gnu)
set(tenvik_cross_processor s390x)
set(tenvik_cross_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

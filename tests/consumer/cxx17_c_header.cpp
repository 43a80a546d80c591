// SPDX-License-Identifier: MIT
//
// A C++17 program that includes only <tenvik/tenvik.h>: linking the library
// must not raise its language standard (the package imposes none), and the
// C interface works from C++ as it does from C.  Says "c header ok".
#include <cstdio>
#include <cstring>

#include <tenvik/tenvik.h>

static_assert(__cplusplus == 201703L, "the tenvik package changed this program's C++ standard");

int main() {
    const unsigned char abc[] = {'a', 'b', 'c'};
    unsigned char packed[16];
    unsigned char restored[8];
    const std::size_t n = tenvik_compress(packed, sizeof packed, abc, sizeof abc);
    if (tenvik_is_error(n)) return 1;
    if (tenvik_decompress(restored, sizeof restored, packed, n) != sizeof abc) return 2;
    if (std::memcmp(restored, abc, sizeof abc) != 0) return 3;
    std::puts("c header ok");
    return 0;
}

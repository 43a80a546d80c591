// SPDX-License-Identifier: MIT
//
// A plugin: a shared object with the static library linked into it, which
// only works when that library is position-independent.  Its one function
// round-trips a text and says whether the bytes came back.
#include <string.h>

#include <tenvik/tenvik.h>

int plugin_round_trip(void) {
    static const char text[] = "a plugin carries the coder inside it";
    unsigned char packed[1024];
    char restored[sizeof text];
    const size_t n = tenvik_compress(packed, sizeof packed, text, sizeof text);
    if (tenvik_is_error(n)) return 0;
    const size_t m = tenvik_decompress(restored, sizeof restored, packed, n);
    return !tenvik_is_error(m) && m == sizeof text && memcmp(restored, text, m) == 0;
}

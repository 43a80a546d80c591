/* SPDX-License-Identifier: MIT
 *
 * The C interface, one-shot: compresses a message, then restores it into a
 * buffer of exactly the size it expects, so that a stream that would
 * restore to more is refused, and says which library it ran with.
 * Prints, with the library 0.2.2: 36 bytes -> 35 bytes -> 36 bytes (library 202)
 * Build it as examples/README.md says. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tenvik/tenvik.h>

int main(void) {
    const char message[] = "tenvik codes every byte, bit by bit";
    char restored[sizeof message];
    size_t bound = tenvik_compress_bound(sizeof message);
    unsigned char* packed = malloc(bound);
    size_t packed_size, restored_size;
    tenvik_stream_end end;

    if (packed == NULL) return 1;
    packed_size = tenvik_compress(packed, bound, message, sizeof message);
    if (tenvik_is_error(packed_size)) {
        fprintf(stderr, "compress: %s\n", tenvik_error_name(packed_size));
        return 1;
    }
    restored_size = tenvik_decompress_with_end(restored, sizeof restored, packed, packed_size, &end);
    if (tenvik_is_error(restored_size)) {  /* more than sizeof restored */
        fprintf(stderr, "decompress: %s\n", tenvik_error_name(restored_size));
        return 1;
    }
    if (end != TENVIK_STREAM_WHOLE || memcmp(restored, message, sizeof message) != 0) return 1;
    printf("%zu bytes -> %zu bytes -> %zu bytes (library %u)\n", sizeof message, packed_size,
           restored_size, tenvik_version_number());
    free(packed);
    return 0;
}

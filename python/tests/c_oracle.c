// SPDX-License-Identifier: MIT
// The C library's own answer, for the Python module's tests: standard input
// coded to standard output by the one-shot tenvik_compress() (`c`) or
// restored by the streaming decoder in pieces of 1000 bytes (`d`), which then
// prints its verdict, the tenvik_stream_end value, on standard error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tenvik/tenvik.h>

static unsigned char* read_all(size_t* size) {
    size_t capacity = 1 << 16;
    unsigned char* data = malloc(capacity);
    *size = 0;
    while (data != NULL) {
        *size += fread(data + *size, 1, capacity - *size, stdin);
        if (*size < capacity) return ferror(stdin) ? NULL : data;
        capacity *= 2;
        unsigned char* grown = realloc(data, capacity);
        if (grown == NULL) free(data);
        data = grown;
    }
    return NULL;
}

int main(int argc, char** argv) {
    size_t size;
    unsigned char* data;
    if (argc != 2 || (strcmp(argv[1], "c") != 0 && strcmp(argv[1], "d") != 0)) {
        fputs("usage: c_oracle c|d < input > output\n", stderr);
        return 2;
    }
    data = read_all(&size);
    if (data == NULL) return 1;
    if (argv[1][0] == 'c') {
        size_t bound = tenvik_compress_bound(size);
        unsigned char* packed = tenvik_is_error(bound) ? NULL : malloc(bound);
        size_t n = packed == NULL ? 0 : tenvik_compress(packed, bound, data, size);
        if (packed == NULL || tenvik_is_error(n)) return 1;
        fwrite(packed, 1, n, stdout);
    } else {
        static unsigned char out[1000];
        tenvik_decoder decoder;
        tenvik_in_buffer in = {data, size, 0};
        size_t code;
        tenvik_decoder_init(&decoder);
        do {
            tenvik_out_buffer room = {out, sizeof out, 0};
            code = tenvik_decode(&decoder, &room, &in, 1);
            if (tenvik_is_error(code)) return 1;
            fwrite(out, 1, room.pos, stdout);
        } while (code != 0);
        fprintf(stderr, "%d\n", (int)tenvik_decoder_stream_end(&decoder));
    }
    return fflush(stdout) == 0 ? 0 : 1;
}

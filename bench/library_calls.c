/* SPDX-License-Identifier: MIT
 *
 * One case of the C library's calls, run REPS times, for an instruction
 * count under callgrind: bench/library_ab.sh runs it with REPS 1 and 2, so
 * that the difference is one run of the case, without the setup.
 *
 *     library_calls CASE BYTES PIECE REPS < text
 *
 * CASE is encode or decode (streaming, input and room in pieces of PIECE
 * bytes), decode-room-1 (the whole input, one byte of room a call),
 * compress or decompress (one-shot calls on consecutive buffers of PIECE
 * bytes).  BYTES of standard input are coded; it includes <tenvik/tenvik.h>
 * alone, so that it builds against any release. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <tenvik/tenvik.h>

#define MOST ((size_t)1 << 20)
static unsigned char data[MOST], packed[2 * MOST + 64], restored[MOST];

static size_t smaller(size_t a, size_t b) { return a < b ? a : b; }

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    const char* c = argv[1];
    const size_t n = smaller((size_t)strtoul(argv[2], NULL, 10), MOST);
    const size_t piece = (size_t)strtoul(argv[3], NULL, 10);
    const int reps = atoi(argv[4]);
    if (piece == 0 || fread(data, 1, n, stdin) != n) return 2;
    const size_t packed_size = tenvik_compress(packed, sizeof packed, data, n);
    static unsigned char one[2 * MOST + 64];
    const size_t one_size = tenvik_compress(one, sizeof one, data, smaller(piece, n));
    for (int r = 0; r < reps; ++r) {
        if (strcmp(c, "encode") == 0) {
            tenvik_encoder e;
            tenvik_encoder_init(&e);
            tenvik_in_buffer in = {data, 0, 0};
            tenvik_out_buffer out = {packed, 0, 0};
            while (in.pos < n) {
                in.size = smaller(in.pos + piece, n);
                out.size = smaller(out.pos + piece, sizeof packed);
                tenvik_encode(&e, &out, &in);
            }
            do out.size = smaller(out.pos + piece, sizeof packed);
            while (tenvik_encode_end(&e, &out) != 0);
        } else if (strcmp(c, "decode") == 0 || strcmp(c, "decode-room-1") == 0) {
            const int room_1 = strcmp(c, "decode-room-1") == 0;
            tenvik_decoder d;
            tenvik_decoder_init(&d);
            tenvik_in_buffer in = {packed, room_1 ? packed_size : 0, 0};
            tenvik_out_buffer out = {restored, 0, 0};
            for (;;) {
                if (!room_1) in.size = smaller(in.pos + piece, packed_size);
                out.size = smaller(out.pos + (room_1 ? 1 : piece), n);
                if (tenvik_decode(&d, &out, &in, in.size == packed_size) != 1) break;
            }
        } else if (strcmp(c, "compress") == 0) {
            for (size_t at = 0; at + piece <= n; at += piece)
                tenvik_compress(packed, sizeof packed, data + at, piece);
        } else if (strcmp(c, "decompress") == 0) {
            for (size_t at = 0; at + piece <= n; at += piece)
                tenvik_decompress(restored, piece, one, one_size);
        } else {
            return 2;
        }
    }
    return 0;
}

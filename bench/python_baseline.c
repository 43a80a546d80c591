// SPDX-License-Identifier: MIT
// The C library's side of the Python module's benchmark (python.sh): the
// same four jobs as python_bench.py, timed the same way, in C.
//
//     python_baseline ROUNDS INPUT WORKDIR
//
// For each job prints `job seconds...`, one time per round: `compress` and
// `decompress` are the one-shot calls in memory (tenvik_compress into a
// buffer of the bound, tenvik_decompress_with_end into one of the known
// size); `write` and `read` go through files, as tenvik.open() does, in
// pieces of 64 KiB with stdio and the streaming calls.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <tenvik/tenvik.h>

#define PIECE (64 * 1024)

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void fail(const char* what) {
    perror(what);
    exit(1);
}

static unsigned char* read_file(const char* name, size_t* size) {
    FILE* f = fopen(name, "rb");
    if (f == NULL || fseek(f, 0, SEEK_END) != 0) fail(name);
    *size = (size_t)ftell(f);
    unsigned char* data = malloc(*size + 1);
    rewind(f);
    if (data == NULL || fread(data, 1, *size, f) != *size) fail(name);
    fclose(f);
    return data;
}

// Compresses the file `from` into `to`, piece by piece.
static void write_job(const char* from, const char* to) {
    static unsigned char in_piece[PIECE], out_piece[PIECE];
    FILE* in = fopen(from, "rb");
    FILE* out = fopen(to, "wb");
    if (in == NULL || out == NULL) fail("write job");
    tenvik_encoder encoder;
    tenvik_encoder_init(&encoder);
    size_t n;
    while ((n = fread(in_piece, 1, PIECE, in)) != 0) {
        tenvik_in_buffer src = {in_piece, n, 0};
        while (src.pos < src.size) {
            tenvik_out_buffer dst = {out_piece, PIECE, 0};
            if (tenvik_is_error(tenvik_encode(&encoder, &dst, &src))) fail("tenvik_encode");
            fwrite(out_piece, 1, dst.pos, out);
        }
    }
    size_t waiting;
    do {
        tenvik_out_buffer dst = {out_piece, PIECE, 0};
        waiting = tenvik_encode_end(&encoder, &dst);
        if (tenvik_is_error(waiting)) fail("tenvik_encode_end");
        fwrite(out_piece, 1, dst.pos, out);
    } while (waiting != 0);
    fclose(in);
    if (fclose(out) != 0) fail(to);
}

// Restores the file `from` and hands the bytes over piece by piece, as a
// reader of tenvik.open() gets them; returns how many there were.
static size_t read_job(const char* from) {
    static unsigned char in_piece[PIECE], out_piece[PIECE];
    FILE* in = fopen(from, "rb");
    if (in == NULL) fail(from);
    tenvik_decoder decoder;
    tenvik_decoder_init(&decoder);
    tenvik_in_buffer src = {in_piece, 0, 0};
    int ended = 0;
    size_t total = 0, code;
    do {
        if (src.pos == src.size && !ended) {
            src.size = fread(in_piece, 1, PIECE, in);
            src.pos = 0;
            ended = src.size < PIECE;
        }
        tenvik_out_buffer dst = {out_piece, PIECE, 0};
        code = tenvik_decode(&decoder, &dst, &src, ended);
        if (tenvik_is_error(code)) fail("tenvik_decode");
        total += dst.pos;
    } while (code != 0);
    fclose(in);
    return total;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fputs("usage: python_baseline ROUNDS INPUT WORKDIR\n", stderr);
        return 2;
    }
    const int rounds = atoi(argv[1]);
    size_t size;
    unsigned char* data = read_file(argv[2], &size);
    size_t bound = tenvik_compress_bound(size);
    unsigned char* packed = malloc(bound);
    unsigned char* restored = malloc(size + 1);
    char packed_name[4096];
    snprintf(packed_name, sizeof packed_name, "%s/c.tv", argv[3]);
    if (packed == NULL || restored == NULL) fail("malloc");
    // Touch the buffers once, so that no round pays for the first faults.
    memset(packed, 0, bound);
    memset(restored, 0, size + 1);

    const char* jobs[] = {"compress", "decompress", "write", "read"};
    for (int j = 0; j < 4; ++j) {
        printf("%s", jobs[j]);
        for (int r = 0; r < rounds; ++r) {
            size_t n = 0;
            tenvik_stream_end end = TENVIK_STREAM_WHOLE;
            const double start = now();
            switch (j) {
            case 0: n = tenvik_compress(packed, bound, data, size); break;
            case 1: n = tenvik_decompress_with_end(restored, size + 1, packed, bound, &end); break;
            case 2: write_job(argv[2], packed_name); break;
            case 3: n = read_job(packed_name); break;
            }
            const double seconds = now() - start;
            if (tenvik_is_error(n)) fail(jobs[j]);
            if (j == 0) bound = n;  // the compressed size, for decompress
            if ((j == 1 || j == 3) && n != size) fail("the restored size");
            if (end != TENVIK_STREAM_WHOLE) fail("the verdict");
            printf(" %.6f", seconds);
        }
        printf("\n");
        fflush(stdout);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
/* The coder as a plain C program: the benchmark's second baseline.
 *
 * This is the program the format asks for when it is written the simple
 * way, in C, with the standard library's buffered streams: one getc or putc
 * per byte, a model and a coder as structures handled through pointers, one
 * function call per bit, and the interval check as an assert.  bench/run.sh
 * builds it with the C compiler at -O2, as such a program would be built,
 * and times tenvik against it beside the C++ reference coder of
 * tests/reference (which is built like tenvik, at -O3, with every member
 * call inlined, and is therefore the harder baseline).
 *
 * It is not a test oracle and takes no part in the tests; run.sh checks that
 * it writes the same bytes as tenvik before it times it.  Its command line
 * and report are tenvik's.
 */
#define _POSIX_C_SOURCE 200809L
#undef NDEBUG
#include <assert.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

enum { CELLS = 512 };

struct BitModel {
    int32_t node;
    uint16_t probs[CELLS];
};

static void model_init(struct BitModel *m) {
    int i;
    m->node = 1;
    for (i = 0; i < CELLS; ++i) m->probs[i] = 2048;
}

static uint32_t model_probability(const struct BitModel *m) { return m->probs[m->node]; }

static void model_update(struct BitModel *m, int bit) {
    uint32_t p = m->probs[m->node];
    if (bit)
        p += (4096 - p) >> 5;
    else
        p -= p >> 5;
    m->probs[m->node] = (uint16_t)p;
    m->node = 2 * m->node + bit;
    if (m->node >= CELLS) m->node = 1;
}

enum CoderMode { Compress = 0, Decompress = 1 };

struct BitCoder {
    struct BitModel model;
    enum CoderMode mode;
    FILE *stream;
    uint32_t x1, x2, x;
};

static void coder_init(struct BitCoder *c, enum CoderMode mode, FILE *stream) {
    int i;
    model_init(&c->model);
    c->mode = mode;
    c->stream = stream;
    c->x1 = 0;
    c->x2 = 0xFFFFFFFFu;
    c->x = 0;
    if (mode == Decompress) {
        for (i = 0; i < 4; ++i) {
            int b = getc(stream);
            if (b == EOF) b = 0;
            c->x = (c->x << 8) + (uint32_t)b;
        }
    }
}

static void encode(struct BitCoder *c, int bit) {
    const uint32_t xmid = c->x1 + ((c->x2 - c->x1) >> 12) * model_probability(&c->model);
    assert(xmid >= c->x1 && xmid < c->x2);
    if (bit)
        c->x2 = xmid;
    else
        c->x1 = xmid + 1;
    model_update(&c->model, bit);
    while (((c->x1 ^ c->x2) & 0xFF000000u) == 0) {
        putc((int)(c->x2 >> 24), c->stream);
        c->x1 <<= 8;
        c->x2 = (c->x2 << 8) + 255;
    }
}

static int decode(struct BitCoder *c) {
    const uint32_t xmid = c->x1 + ((c->x2 - c->x1) >> 12) * model_probability(&c->model);
    int bit = 0;
    assert(xmid >= c->x1 && xmid < c->x2);
    if (c->x <= xmid) {
        bit = 1;
        c->x2 = xmid;
    } else {
        c->x1 = xmid + 1;
    }
    model_update(&c->model, bit);
    while (((c->x1 ^ c->x2) & 0xFF000000u) == 0) {
        int b;
        c->x1 <<= 8;
        c->x2 = (c->x2 << 8) + 255;
        b = getc(c->stream);
        if (b == EOF) b = 0;
        c->x = (c->x << 8) + (uint32_t)b;
    }
    return bit;
}

static void flush(struct BitCoder *c) {
    if (c->mode == Compress) putc((int)(c->x2 >> 24), c->stream);
}

static void compress_file(FILE *in, FILE *out) {
    struct BitCoder coder;
    int b, i;
    coder_init(&coder, Compress, out);
    while ((b = getc(in)) != EOF) {
        encode(&coder, 0);
        for (i = 7; i >= 0; --i) encode(&coder, (b >> i) & 1);
    }
    encode(&coder, 1);
    flush(&coder);
}

static void decompress_file(FILE *in, FILE *out) {
    struct BitCoder coder;
    coder_init(&coder, Decompress, in);
    while (decode(&coder) == 0) {
        int b = 1;
        while (b < 256) b += b + decode(&coder);
        putc(b - 256, out);
    }
}

/* Real time in milliseconds, as the report wants (not processor time). */
static long clock_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

int main(int argc, char **argv) {
    long start, in_pos, out_pos;
    FILE *in, *out;
    if (argc != 4 || (argv[1][0] != 'c' && argv[1][0] != 'd')) {
        printf("To compress:   tenvik c input output\nTo decompress: tenvik d input output\n");
        exit(1);
    }
    start = clock_ms();
    in = fopen(argv[2], "rb");
    if (!in) {
        perror(argv[2]);
        exit(1);
    }
    out = fopen(argv[3], "wb");
    if (!out) {
        perror(argv[3]);
        exit(1);
    }
    if (argv[1][0] == 'c')
        compress_file(in, out);
    else
        decompress_file(in, out);
    in_pos = ftell(in);
    out_pos = ftell(out);
    printf("%s (%ld bytes) -> %s (%ld bytes) in %1.2f s.\n", argv[2], in_pos, argv[3], out_pos,
           (double)(clock_ms() - start) / 1000.0);
    return 0;
}

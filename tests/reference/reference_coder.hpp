// SPDX-License-Identifier: MIT
// The reference coder: the format written down as plainly as it can be, one
// standard-library call per byte and one member call per bit, with no
// buffering, no tricks and none of the main program's safety checks.
//
// It exists to be compared with.  The differential tests and the fuzz targets
// run it beside tenvik on the same inputs and demand the same bytes and the
// same counts, and the benchmark measures tenvik's speed against it.  Keep it
// slow and obvious.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace reference {

struct BitModel {
    int node = 1;
    std::uint16_t probs[512];

    BitModel() {
        for (auto& p : probs) p = 2048;
    }
    unsigned probability() const { return probs[node]; }
    void update(int bit) {
        unsigned p = probs[node];
        if (bit)
            p += (4096 - p) >> 5;
        else
            p -= p >> 5;
        probs[node] = static_cast<std::uint16_t>(p);
        node = 2 * node + bit;
        if (node >= 512) node = 1;
    }
};

enum CoderMode { Compress = 0, Decompress = 1 };

struct BitCoder {
    BitModel model;
    CoderMode mode;
    FILE* stream;
    std::uint32_t x1 = 0, x2 = 0xFFFFFFFF, x = 0;
    long reads = 0;  // decoding: every getc, those that met the end included

    BitCoder(CoderMode m, FILE* f) : mode(m), stream(f) {
        if (mode == Decompress) {
            for (int i = 0; i < 4; ++i) {
                ++reads;
                int c = getc(stream);
                if (c == EOF) c = 0;
                x = (x << 8) + static_cast<std::uint32_t>(c);
            }
        }
    }

    void encode(int y) {
        const std::uint32_t xmid = x1 + ((x2 - x1) >> 12) * model.probability();
        if (!(xmid >= x1 && xmid < x2)) std::abort();
        if (y)
            x2 = xmid;
        else
            x1 = xmid + 1;
        model.update(y);
        while (((x1 ^ x2) & 0xFF000000) == 0) {
            putc(static_cast<int>(x2 >> 24), stream);
            x1 <<= 8;
            x2 = (x2 << 8) + 255;
        }
    }

    int decode() {
        const std::uint32_t xmid = x1 + ((x2 - x1) >> 12) * model.probability();
        if (!(xmid >= x1 && xmid < x2)) std::abort();
        int y = 0;
        if (x <= xmid) {
            y = 1;
            x2 = xmid;
        } else {
            x1 = xmid + 1;
        }
        model.update(y);
        while (((x1 ^ x2) & 0xFF000000) == 0) {
            x1 <<= 8;
            x2 = (x2 << 8) + 255;
            ++reads;
            int c = getc(stream);
            if (c == EOF) c = 0;
            x = (x << 8) + static_cast<std::uint32_t>(c);
        }
        return y;
    }

    void flush() {
        if (mode == Compress) putc(static_cast<int>(x2 >> 24), stream);
    }
};

inline void compress_file(FILE* in, FILE* out) {
    BitCoder coder(Compress, out);
    int c;
    while ((c = getc(in)) != EOF) {
        coder.encode(0);
        for (int i = 7; i >= 0; --i) coder.encode((c >> i) & 1);
    }
    coder.encode(1);
    coder.flush();
}

// Returns the number of reads that decoding made.
inline long decompress_counting_reads(FILE* in, FILE* out) {
    BitCoder coder(Decompress, in);
    while (coder.decode() == 0) {
        int c = 1;
        while (c < 256) c += c + coder.decode();
        putc(c - 256, out);
    }
    return coder.reads;
}

inline void decompress_file(FILE* in, FILE* out) { decompress_counting_reads(in, out); }

}  // namespace reference

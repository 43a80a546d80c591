// SPDX-License-Identifier: MIT
// The binary arithmetic coder, both directions in one structure.
//
// The coder keeps an interval [x1, x2] of 32-bit code values, both ends
// inclusive.  Read as the leading bytes of an endless fraction, the bytes
// already written followed by x1 and then 0 bits forever is the lowest code
// value still possible, and the same bytes followed by x2 and then 1 bits
// forever is the highest.  So shifting the interval left by a byte brings
// 00 into the bottom of x1 and FF into the bottom of x2.
//
// To code a bit with probability p / 4096 of being 1, split the interval:
//
//     xmid = x1 + ((x2 - x1) >> 12) * p
//
// The 1 keeps [x1, xmid], the 0 keeps [xmid + 1, x2].  With q = (x2 - x1) >> 12
// and p <= 4065 we get q * p < q * 4096 <= x2 - x1, so x1 <= xmid < x2: both
// parts are non-empty, the sum cannot wrap, and the product fits in 32 bits
// because the shift comes first.  This is the whole reason a probability must
// never reach 4096.
//
// After every bit, any top byte on which x1 and x2 agree can never change
// again, so it is written out and the interval shifted up by a byte.  This is
// why the coder never has to propagate a carry.  Between bits the top bytes of
// x1 and x2 differ.  The interval can still be as narrow as one value (x1 just
// below, x2 just above a multiple of 2^24); then q is 0, xmid is x1, and the
// coder crawls until the two bounds meet, when all four bytes go out at once.
//
// The decoder runs the very same arithmetic and keeps x, a window on the next
// four compressed bytes.  The bit is 1 exactly when x lies in the 1's part,
// x <= xmid, and each shift that made the encoder write a byte makes the
// decoder read one into the bottom of x.  Past the end of the compressed
// input it reads zeros; that is why the encoder finishes with the top byte of
// x2 (see flush).
#pragma once

#include <cstdint>

#include "bit_model.hpp"
#include "byte_stream.hpp"
#include "check.hpp"

namespace tenvik {

enum class CoderMode : std::int32_t { Compress = 0, Decompress = 1 };

struct BitCoder {
    // While (x1 ^ x2) has none of these bits set, both bounds share the top byte.
    static constexpr std::uint32_t top_byte_mask = 0xFF000000u;
    static constexpr int byte_bits = 8;
    static constexpr int top_shift = 24;

    BitModel model;
    CoderMode mode;
    ByteStream* stream;  // borrowed: written when compressing, read when decompressing
    std::uint32_t x1 = 0;
    std::uint32_t x2 = 0xFFFFFFFFu;
    std::uint32_t x = 0;  // the decoder's code value; unused when compressing

    BitCoder(CoderMode coder_mode, ByteStream& coded) : mode(coder_mode), stream(&coded) {
        if (mode == CoderMode::Decompress)
            for (int i = 0; i < 4; ++i) x = (x << byte_bits) + read_byte();
    }

    // The split point for the current bit; always x1 <= xmid < x2.
    std::uint32_t split() const {
        const std::uint32_t xmid = x1 + ((x2 - x1) >> BitModel::prob_bits) * model.probability();
        TENVIK_CHECK(xmid >= x1 && xmid < x2);
        return xmid;
    }

    void encode(int bit) {
        narrow(bit, split());
        while (top_settled()) {
            stream->put(static_cast<std::uint8_t>(x2 >> top_shift));
            shift();
        }
    }

    int decode() {
        const std::uint32_t xmid = split();
        const int bit = x <= xmid;  // x on xmid belongs to the 1, as in the encoder
        narrow(bit, xmid);
        while (top_settled()) {
            shift();
            x = (x << byte_bits) + read_byte();
        }
        return bit;
    }

    // Ends a compressed stream with the top byte B of x2.  After the last
    // shift the top bytes differ, so x1 < B * 2^24 <= x2: B followed by the
    // zeros a decoder reads past the end lies inside the final interval, and
    // every decision decodes back.  The top byte of x1 would not do, as B00000
    // can lie below x1.
    void flush() {
        if (mode == CoderMode::Compress) stream->put(static_cast<std::uint8_t>(x2 >> top_shift));
    }

private:
    // Keeps the part of the interval that belongs to `bit`, [x1, xmid] for a
    // 1 and [xmid + 1, x2] for a 0, and lets the model learn the bit.
    void narrow(int bit, std::uint32_t xmid) {
        if (bit)
            x2 = xmid;
        else
            x1 = xmid + 1;
        model.update(bit);
    }

    // Both bounds share their top byte, which can therefore never change.
    bool top_settled() const { return ((x1 ^ x2) & top_byte_mask) == 0; }

    void shift() {
        x1 <<= byte_bits;
        x2 = (x2 << byte_bits) | 0xFFu;
    }

    // Past the end of the compressed input every byte reads as 0.
    std::uint32_t read_byte() {
        const int c = stream->get();
        return c == EOF ? 0u : static_cast<std::uint32_t>(c);
    }
};

}  // namespace tenvik

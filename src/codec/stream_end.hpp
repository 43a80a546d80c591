// SPDX-License-Identifier: MIT
//
// Whether the compressed input was exactly one whole stream.
//
// The format carries no length and no checksum, yet it fixes how many bytes
// decoding a whole stream reads.  The decoder reads four bytes before its
// first decision and one more on every shift of its interval; the encoder
// wrote one byte on every shift and one closing byte.  A stream of N bytes
// therefore makes N - 1 shifts in both, and decoding it reads N + 3 times:
// every byte of the stream, then exactly three positions past its end, which
// read as zeros.
//
// So the number of reads that found the end of the input tells, with no
// false alarm on a whole stream:
//
//  * exactly three: the input was one whole stream;
//  * more than three: decoding ran on past the end of the input, so the
//    stream it followed is longer than the input: the input was cut short
//    or damaged, and the output is likely wrong from about the cut on;
//  * fewer than three (none at all, when bytes follow): the stream that
//    decoding followed ended before the input did, so the bytes after it
//    were not part of it.
//
// A damaged stream can still come out whole by chance, and a whole stream
// says nothing about what it holds: this is a test of the stream's length,
// not a checksum.
#pragma once

#include <cstdint>

// The verdict is the C interface's tenvik_stream_end, so that the library,
// which is built on the C header alone, gives the same answer as the
// program (codec.hpp turns it into the C++ interface's StreamEnd).
#include "tenvik/tenvik.h"

namespace tenvik {

// Reads past the end of the input that decoding a whole stream makes.
inline constexpr std::uint64_t whole_stream_reads_past_end = 3;

constexpr tenvik_stream_end stream_end(std::uint64_t reads_past_end) {
    if (reads_past_end == whole_stream_reads_past_end) return TENVIK_STREAM_WHOLE;
    return reads_past_end > whole_stream_reads_past_end ? TENVIK_STREAM_PAST_END
                                                         : TENVIK_STREAM_BEFORE_END;
}

}  // namespace tenvik

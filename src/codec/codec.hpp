// SPDX-License-Identifier: MIT
// The coding engine's interface for programs.
//
// Both routines take two open streams that the caller owns, code the whole of
// the input into the output and return; neither closes or flushes a stream.
// The engine never prints and never exits: a stream that fails records its
// errno in ByteStream::error and ends (reading) or drops (writing) from then
// on, the routine returns early, and the caller decides what to say.
//
// The compressed format is the coder's output and nothing else: for each
// input byte a flag 0 and the byte's eight bits, most significant first, then
// a flag 1, then one closing byte.  No header, no length, no checksum, so the
// decoder accepts every byte sequence and always comes to an end.  What it
// can tell is whether the input was exactly one whole stream (stream_end.hpp).
#pragma once

#include "byte_stream.hpp"
#include "stream_end.hpp"
// StreamEnd (whole, past_end, before_end) is the library's public type, so
// that the program, the library and its callers share one verdict.
#include "tenvik/tenvik.hpp"

namespace tenvik {

// Compresses `in` from its current position to its end into `out`.
void compress_file(ByteStream& in, ByteStream& out);

// Restores into `out` the bytes that the compressed stream `in` holds.  Reads
// past the end of `in` count as zeros.  Afterwards in.position() is the number
// of compressed bytes that decoding consumed, which can be less than the
// file's length when something follows the stream.  Returns whether the
// input was one whole stream, judged from what decoding read: it never asks
// the input for more than decoding itself needed, so a pipe is not waited on.
StreamEnd decompress_file(ByteStream& in, ByteStream& out);

}  // namespace tenvik

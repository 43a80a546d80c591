// SPDX-License-Identifier: MIT
//
// tenvik: an adaptive order-0 binary arithmetic coder, as a C++ library.
//
// This header gives the coder two ways, on the same engine as the C
// interface of <tenvik/tenvik.h> (which it includes, with the version macros
// TENVIK_VERSION_MAJOR, _MINOR, _RELEASE and _NUMBER):
//
//  * compress() and decompress(), which take a whole buffer and return a
//    whole buffer, exactly the bytes that `tenvik c` and `tenvik d` write for
//    a file holding the same bytes;
//  * StreamEncoder and StreamDecoder, which take their input a buffer at a
//    time and write into buffers that the caller owns.  They allocate
//    nothing: all their state (1.5 KiB) lives in the object, so an object on
//    the stack codes a stream of any length.
//
// The compressed format has no header, no length and no checksum.  The
// decoder accepts any bytes as a stream and always comes to an end, and it
// cannot tell damaged or foreign data from a sound stream by its content.
// What it can tell is whether its input was exactly one whole stream
// (StreamEnd); keep a checksum beside the data when its content matters.
//
// Ownership: the caller owns every buffer.  A call reads its input and
// writes its output before it returns and keeps no pointer to either; what
// a coder must keep between calls (at most one byte's worth of compressed
// output, or of compressed input) it copies into itself.  The coders hold no
// resource: they can be copied, and dropped at any time.
//
// Threads: there is no global state.  Independent objects may be used from
// different threads at the same time, and the one-shot calls from any number
// of threads; one object must not be used by two threads at once.
//
// Nothing here prints or exits.  compress() and decompress() allocate their
// result (std::bad_alloc), StreamEncoder::encode() after end() throws
// std::logic_error, and nothing else throws.  A broken internal invariant of
// the coder, which cannot happen while the model keeps its probabilities in
// range, aborts the process rather than write a stream that restores wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tenvik.h"

namespace tenvik {

// How the compressed input ended, judged from how much decoding read.  The
// format fixes it: decoding a whole stream reads all of its bytes and exactly
// three positions past its end, which read as zeros.  So, with no false alarm
// on any stream that tenvik wrote:
enum class StreamEnd {
    // The input was exactly one stream.
    whole = TENVIK_STREAM_WHOLE,
    // Decoding ran past the end of the input: it was cut short or damaged,
    // and what was restored is likely wrong from about the cut on.
    past_end = TENVIK_STREAM_PAST_END,
    // The stream ended before the input did: bytes follow it that were not
    // part of it (and they may have changed its last restored bytes).
    before_end = TENVIK_STREAM_BEFORE_END,
};
// What the test cannot see: a damaged stream can still come out whole by
// chance, and a whole stream proves nothing about what it holds.  It checks
// the stream's length, not its content.

// The compressed form of `data`.  Never empty: the empty input compresses to
// the single byte 7F.
[[nodiscard]] TENVIK_API std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data);

// The bytes that `stream` restores to.  Positions past the end of `stream`
// read as zeros, as the format requires; bytes after the end of a stream are
// read as part of it while the decoder still needs input (see
// StreamDecoder::stream_bytes_used).  Any input decodes to something, and the
// result can be far longer than `stream` (100 bytes of FF give 6137 bytes,
// 1 MB of FF about 81 MB): for input that is not trusted, use the bounded
// form below.
[[nodiscard]] TENVIK_API std::vector<std::uint8_t> decompress(
    std::span<const std::uint8_t> stream);

// What the bounded decompress() restored, and how its input ended.
struct Restored {
    std::vector<std::uint8_t> data;
    StreamEnd end = StreamEnd::whole;
};

// The bounded form, for input that is not trusted: the bytes that `stream`
// restores to and whether it was one whole stream, or std::nullopt when it
// restores to more than `max_size` bytes.  Then decoding stops as soon as
// byte max_size + 1 is known to exist: no more than max_size bytes of memory
// are ever used for the result.  decompress(stream, SIZE_MAX) restores
// without a limit and gives the verdict.
[[nodiscard]] TENVIK_API std::optional<Restored> decompress(
    std::span<const std::uint8_t> stream, std::size_t max_size);

// How far one call went.
struct Progress {
    std::size_t consumed = 0;  // bytes taken from the input buffer
    std::size_t produced = 0;  // bytes written to the output buffer
};

// Compresses a stream handed over a buffer at a time.
//
//     tenvik::StreamEncoder enc;
//     while (more input)  { p = enc.encode(input, output); ... }
//     while (!enc.ended()) { p = enc.end(output); ... }
//
// The output is the same whatever the sizes of the buffers, down to one byte.
class TENVIK_API StreamEncoder {
public:
    StreamEncoder() noexcept;

    // Codes bytes of `input` into `output` until either runs out.  Bytes that
    // are coded but do not fit are kept (at most 36) and go out first on the
    // next call.  Returns how much of each buffer was used; input not
    // consumed must be given again.  After end() the data has ended and
    // nothing can be added to it: encode() then throws std::logic_error and
    // changes nothing.
    [[nodiscard]] Progress encode(std::span<const std::uint8_t> input,
                                  std::span<std::uint8_t> output);

    // Codes the end of the data and writes the closing byte, with whatever was
    // still kept.  Call it, with fresh output room, until ended() is true;
    // after that it does nothing.  Progress::consumed is always 0.
    [[nodiscard]] Progress end(std::span<std::uint8_t> output) noexcept;

    // end() has been called and every compressed byte handed out.
    [[nodiscard]] bool ended() const noexcept;

private:
    tenvik_encoder state_;
};

// Restores a compressed stream handed over a buffer at a time.
//
//     tenvik::StreamDecoder dec;
//     while (!dec.finished()) {
//         p = dec.decode(input, input_is_last, output); ...
//     }
//     if (dec.stream_end() != tenvik::StreamEnd::whole) ...
//
// The decoder needs up to 36 bytes of input ahead to restore one byte, so it
// takes input into an internal buffer of its own when the caller's is short;
// it writes restored bytes as soon as they are settled.
class TENVIK_API StreamDecoder {
public:
    StreamDecoder() noexcept;

    // Takes bytes from `input` and writes restored bytes to `output`.
    // `input_ended` says that `input` holds the last bytes of the stream:
    // only then does the decoder read the zeros that lie past the end, so
    // only then can it finish a stream whose last bytes it has.  Returns how
    // much of each buffer was used; input not consumed must be given again.
    // Calls after finished() do nothing.
    //
    // With an empty `output` the decoder still decodes, one byte ahead at
    // most, which it keeps and writes first on the next call: so a stream
    // that ends there finishes without room, and a caller with a limit can
    // tell that a stream restores to more than it has room for.
    //
    // The end of the input is where the first call with `input_ended` puts
    // it: after the bytes of that call's `input`.  Later calls may give the
    // rest of those bytes again, in any pieces, and `input_ended` stays true
    // whatever they say; bytes beyond that end are never taken (consumed
    // stops short of them).
    [[nodiscard]] Progress decode(std::span<const std::uint8_t> input, bool input_ended,
                                  std::span<std::uint8_t> output) noexcept;

    // The end of the data has been decoded and every restored byte handed out.
    [[nodiscard]] bool finished() const noexcept;

    // How many bytes of the stream decoding itself used: for a stream that
    // tenvik wrote, its length, even if more bytes follow it.  Taken input
    // beyond this (Progress::consumed counts it) was not needed.  This is the
    // first count of the `tenvik d` report line.
    [[nodiscard]] std::uint64_t stream_bytes_used() const noexcept;

    // How the input ended, once finished(); std::nullopt before.  A decoder
    // that finishes before it is told that the input has ended has met the
    // end of a stream inside the input it was given: StreamEnd::before_end.
    [[nodiscard]] std::optional<StreamEnd> stream_end() const noexcept;

private:
    tenvik_decoder state_;
};

}  // namespace tenvik

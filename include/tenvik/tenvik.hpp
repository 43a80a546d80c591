// tenvik: an adaptive order-0 binary arithmetic coder, as a library.
//
// This is the library's one public header.  It gives the coder two ways:
//
//  * compress() and decompress(), which take a whole buffer and return a
//    whole buffer, exactly the bytes that `tenvik c` and `tenvik d` write for
//    a file holding the same bytes;
//  * StreamEncoder and StreamDecoder, which take their input a buffer at a
//    time and write into buffers that the caller owns.  They allocate
//    nothing: all their state (a little over a kilobyte) lives in the object,
//    so an object on the stack codes a stream of any length.
//
// The compressed format has no header, no length and no checksum.  The
// decoder accepts any bytes as a stream and always comes to an end, but it
// cannot tell damaged or foreign data from a sound stream: such data decodes
// without complaint into wrong bytes.  Keep a checksum beside the data when
// that matters.
//
// Ownership: the caller owns every buffer.  A call reads its input and
// writes its output before it returns and keeps no pointer to either; what
// a coder must keep between calls (at most one byte's worth of compressed
// output, or of compressed input) it copies into itself.  The coders hold no
// resource: they can be copied, and dropped at any time.
//
// Nothing here throws, prints or exits, except that compress() and
// decompress() allocate their result (std::bad_alloc), and that a broken
// internal invariant of the coder aborts the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tenvik {

// The compressed form of `data`.  Never empty: the empty input compresses to
// the single byte 7F.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data);

// The bytes that `stream` restores to.  Positions past the end of `stream`
// read as zeros, as the format requires; bytes after the end of a stream are
// read as part of it while the decoder still needs input (see
// StreamDecoder::stream_bytes_used).  Any input decodes to something; the
// result can be far longer than `stream` (100 bytes of FF give 6137 bytes).
std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> stream);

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
class StreamEncoder {
public:
    StreamEncoder();

    // Codes bytes of `input` into `output` until either runs out.  Bytes that
    // are coded but do not fit are kept (at most 36) and go out first on the
    // next call.  Returns how much of each buffer was used; input not
    // consumed must be given again.  Must not be called after end().
    Progress encode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

    // Codes the end of the data and writes the closing byte, with whatever was
    // still kept.  Call it, with fresh output room, until ended() is true;
    // Progress::consumed is always 0.
    Progress end(std::span<std::uint8_t> output);

    // end() has been called and every compressed byte handed out.
    bool ended() const;

private:
    alignas(8) unsigned char state_[1152];
};

// Restores a compressed stream handed over a buffer at a time.
//
//     tenvik::StreamDecoder dec;
//     while (!dec.finished()) {
//         p = dec.decode(input, input_is_last, output); ...
//     }
//
// The decoder needs up to 36 bytes of input ahead to restore one byte, so it
// takes input into an internal buffer of its own when the caller's is short;
// it writes restored bytes as soon as they are settled.
class StreamDecoder {
public:
    StreamDecoder();

    // Takes bytes from `input` and writes restored bytes to `output`.
    // `input_ended` says that `input` holds the last bytes of the stream:
    // only then does the decoder read the zeros that lie past the end, so
    // only then can it finish a stream whose last bytes it has.  Returns how
    // much of each buffer was used; input not consumed must be given again.
    // Calls after finished() do nothing.
    Progress decode(std::span<const std::uint8_t> input, bool input_ended,
                    std::span<std::uint8_t> output);

    // The end of the data has been decoded and every restored byte handed out.
    bool finished() const;

    // How many bytes of the stream decoding itself used: for a stream that
    // tenvik wrote, its length, even if more bytes follow it.  Taken input
    // beyond this (Progress::consumed counts it) was not needed.  This is the
    // first count of the `tenvik d` report line.
    std::uint64_t stream_bytes_used() const;

private:
    alignas(8) unsigned char state_[1216];
};

}  // namespace tenvik

// SPDX-License-Identifier: MIT
//
// tenvik: an adaptive order-0 binary arithmetic coder, as a C++ library.
//
// Needs C++17 or later.  Its buffers are std::span where the standard
// library has it (C++20), and a small type with the same use before
// (ConstBytes, MutableBytes).
//
// This header gives the coder two ways, on the C interface of
// <tenvik/tenvik.h> (which it includes, with the version macros
// TENVIK_VERSION_MAJOR, _MINOR, _RELEASE and _NUMBER).  It is written inline
// over that interface, so that the library's binary interface is the C one
// alone, the same for every C++ standard and compiler:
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
// A stream is not self-delimiting: decoding reads three positions past its
// end, and bytes that follow it there can change its last restored bytes.  A
// format that embeds tenvik streams must store each stream's length and hand
// the decoder exactly those bytes.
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
// Failures are exceptions, so the header needs them (a build with
// -fno-exceptions includes <tenvik/tenvik.h> instead, whose calls return
// error codes).  compress() and decompress() allocate their result
// (std::bad_alloc); decompress(stream), which returns only the bytes,
// throws StreamError when its input is not exactly one whole stream;
// StreamEncoder::encode() after end() throws std::logic_error.  A coder
// whose bytes a stray write of the program has overwritten is refused, as
// the C calls refuse a damaged state (TENVIK_ERROR_BAD_STATE): encode(),
// end() and decode() throw std::invalid_argument with the C interface's
// text and change nothing, so the loops shown below end on it too.  Damage
// that the C calls let pass, as harmless, codes wrongly or waits for input
// (see tenvik_encoder in <tenvik/tenvik.h>).
// The bounded decompress(stream, max_size) and StreamDecoder return the
// bytes and the verdict side by side, so that a caller can salvage what a
// damaged stream still holds.  Nothing here prints or exits.  A broken
// internal invariant of the coder, which cannot happen while the model keeps
// its probabilities in range, aborts the process rather than write a stream
// that restores wrong.
#ifndef TENVIK_HPP
#define TENVIK_HPP

#if !defined(__cplusplus) || \
    (__cplusplus < 201703L && !(defined(_MSVC_LANG) && _MSVC_LANG >= 201703L))
#error "<tenvik/tenvik.hpp> needs C++17 or later; C and older C++ include <tenvik/tenvik.h>"
#elif !defined(__cpp_exceptions) && !defined(_CPPUNWIND)
#error "<tenvik/tenvik.hpp> reports failures by exceptions, which this build turns off (-fno-exceptions); include <tenvik/tenvik.h>, whose calls return error codes"
#else  // Only one #error above, not a page of errors from what follows.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#if __has_include(<version>)
#include <version>
#endif
#if defined(__cpp_lib_span) && __cpp_lib_span >= 202002L
#include <span>
// Defined when the calls below also take std::span.
#define TENVIK_HAS_SPAN 1
#endif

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

// What decompress(stream) throws when its input is not exactly one whole
// stream.  what() is the C interface's text for it (tenvik_error_name()).
class StreamError : public std::runtime_error {
public:
    explicit StreamError(StreamEnd end) : std::runtime_error(text(end)), end_(end) {}

    // past_end or before_end.
    StreamEnd end() const noexcept { return end_; }

private:
    static const char* text(StreamEnd end) noexcept {
        const tenvik_error e = end == StreamEnd::past_end ? TENVIK_ERROR_STREAM_PAST_END
                                                          : TENVIK_ERROR_STREAM_BEFORE_END;
        return tenvik_error_name(std::size_t{0} - static_cast<std::size_t>(e));
    }

    StreamEnd end_;
};

// How far one call went.
struct Progress {
    std::size_t consumed = 0;  // bytes taken from the input buffer
    std::size_t produced = 0;  // bytes written to the output buffer
};

// The buffers that the calls take: std::span where the standard library has
// it, and the same few members of it otherwise, so that code such as
// compress(vector), compress({pointer, size}) or decode(array, ...) reads
// the same in both.
#ifdef TENVIK_HAS_SPAN
using ConstBytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;
#else
namespace detail {

template <class T>
class Bytes {
public:
    constexpr Bytes() noexcept = default;
    constexpr Bytes(T* data, std::size_t size) noexcept : data_(data), size_(size) {}
    // Any contiguous range of such bytes: a vector, an array, another view.
    template <class Range, class = std::enable_if_t<std::is_convertible_v<
                               decltype(std::data(std::declval<Range&>())), T*>>>
    constexpr Bytes(Range& range) noexcept : data_(std::data(range)), size_(std::size(range)) {}
    template <class Range, class = std::enable_if_t<std::is_convertible_v<
                               decltype(std::data(std::declval<const Range&>())), T*>>>
    constexpr Bytes(const Range& range) noexcept
        : data_(std::data(range)), size_(std::size(range)) {}

    constexpr T* data() const noexcept { return data_; }
    constexpr std::size_t size() const noexcept { return size_; }
    constexpr bool empty() const noexcept { return size_ == 0; }
    constexpr T* begin() const noexcept { return data_; }
    constexpr T* end() const noexcept { return data_ + size_; }
    constexpr Bytes subspan(std::size_t offset) const noexcept {
        return {data_ + offset, size_ - offset};
    }
    constexpr Bytes subspan(std::size_t offset, std::size_t count) const noexcept {
        return {data_ + offset, count};
    }

private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace detail

using ConstBytes = detail::Bytes<const std::uint8_t>;
using MutableBytes = detail::Bytes<std::uint8_t>;
#endif

namespace detail {

// What the coders' calls throw when the C call refuses what it was handed:
// a damaged state, or a buffer whose pointer is null with a size.
[[noreturn]] inline void refused(std::size_t status) {
    throw std::invalid_argument(tenvik_error_name(status));
}

}  // namespace detail

// Compresses a stream handed over a buffer at a time.
//
//     tenvik::StreamEncoder enc;
//     while (more input)  { p = enc.encode(input, output); ... }
//     while (!enc.ended()) { p = enc.end(output); ... }
//
// The output is the same whatever the sizes of the buffers, down to one byte.
class StreamEncoder {
public:
    StreamEncoder() noexcept { (void)tenvik_encoder_init(&state_); }

    // Codes bytes of `input` into `output` until either runs out.  Bytes that
    // are coded but do not fit are kept (at most 36) and go out first on the
    // next call.  Returns how much of each buffer was used; input not
    // consumed must be given again.  After end() the data has ended and
    // nothing can be added to it: encode() then throws std::logic_error and
    // changes nothing, from the first call of end() on.
    [[nodiscard]] Progress encode(ConstBytes input, MutableBytes output) {
        tenvik_in_buffer in = {input.data(), input.size(), 0};
        tenvik_out_buffer out = {output.data(), output.size(), 0};
        const std::size_t status = tenvik_encode(&state_, &out, &in);
        if (tenvik_get_error(status) == TENVIK_ERROR_ENCODE_AFTER_END)
            throw std::logic_error("tenvik::StreamEncoder::encode() after end()");
        if (tenvik_is_error(status)) detail::refused(status);
        return {in.pos, out.pos};
    }

    // Codes the end of the data and writes the closing byte, with whatever was
    // still kept.  Call it, with fresh output room, until ended() is true;
    // after that it does nothing.  Progress::consumed is always 0.  Throws
    // std::invalid_argument, changing nothing, on a damaged object.
    [[nodiscard]] Progress end(MutableBytes output) {
        tenvik_out_buffer out = {output.data(), output.size(), 0};
        const std::size_t status = tenvik_encode_end(&state_, &out);
        if (tenvik_is_error(status)) detail::refused(status);
        return {0, out.pos};
    }

    // end() has been called and every compressed byte handed out.
    [[nodiscard]] bool ended() const noexcept { return tenvik_encoder_ended(&state_) != 0; }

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
// The decoder needs up to 36 bytes of input ahead to restore one byte (40 for
// the first byte of a stream, whose first four bytes set the coder up), so it
// takes input into an internal buffer of its own when the caller's is short;
// it writes restored bytes as soon as they are settled.  It hands out every
// restored byte whatever the verdict: judging stream_end() is the caller's.
class StreamDecoder {
public:
    StreamDecoder() noexcept { (void)tenvik_decoder_init(&state_); }

    // Takes bytes from `input` and writes restored bytes to `output`.
    // `input_ended` says that `input` holds the last bytes of the stream:
    // only then does the decoder read the zeros that lie past the end, so
    // only then can it finish a stream whose last bytes it has.  Returns how
    // much of each buffer was used; input not consumed must be given again.
    // Calls after finished() do nothing.  Throws std::invalid_argument,
    // changing nothing, on a damaged object.
    //
    // With an empty `output` the decoder still decodes, one byte ahead at
    // most, which it keeps and writes first on the next call: so a stream
    // that ends there finishes without room, and a caller with a limit can
    // tell that a stream restores to more than it has room for.
    //
    // The end of the input is where the first call with `input_ended` puts
    // it, whatever else that call can do: after the bytes of that call's
    // `input`.  Later calls may give the rest of those bytes again, in any
    // pieces, and `input_ended` stays true whatever they say; bytes beyond
    // that end are never taken (consumed stops short of them).
    [[nodiscard]] Progress decode(ConstBytes input, bool input_ended, MutableBytes output) {
        tenvik_in_buffer in = {input.data(), input.size(), 0};
        tenvik_out_buffer out = {output.data(), output.size(), 0};
        const std::size_t status = tenvik_decode(&state_, &out, &in, input_ended ? 1 : 0);
        if (tenvik_is_error(status)) detail::refused(status);
        return {in.pos, out.pos};
    }

    // The end of the data has been decoded and every restored byte handed out.
    [[nodiscard]] bool finished() const noexcept { return tenvik_decoder_finished(&state_) != 0; }

    // Once finished(): the length of the stream that decoding followed,
    // counted in the input (see tenvik_decoder_stream_bytes_used()).  For a
    // whole stream, its length, the first count of the `tenvik d` report
    // line; for a stream followed by other bytes, its length unless those
    // bytes changed its last restored bytes, and then the length of the
    // stream that what was restored compresses to; never more than the
    // input's length.  Taken input beyond this (Progress::consumed counts
    // it) was not part of the stream.
    [[nodiscard]] std::uint64_t stream_bytes_used() const noexcept {
        return tenvik_decoder_stream_bytes_used(&state_);
    }

    // How the input ended, once finished(); std::nullopt before.  A decoder
    // that finishes before it is told that the input has ended has met the
    // end of a stream inside the input it was given: StreamEnd::before_end.
    [[nodiscard]] std::optional<StreamEnd> stream_end() const noexcept {
        const tenvik_stream_end end = tenvik_decoder_stream_end(&state_);
        if (end == TENVIK_STREAM_UNFINISHED) return std::nullopt;
        return static_cast<StreamEnd>(end);
    }

private:
    tenvik_decoder state_;
};

// What the bounded decompress() restored, and how its input ended.
struct Restored {
    std::vector<std::uint8_t> data;
    StreamEnd end = StreamEnd::whole;
};

namespace detail {

// Room that the one-shot calls keep free at the end of their result, so that
// every call of the streaming coder makes progress.
inline constexpr std::size_t min_room = 64;

// Grows `buffer` when fewer than min_room bytes are free after `used`: to
// about twice its size, never beyond `limit`.  The vector's own growth could
// take up to twice what is asked; reserving first allocates exactly the new
// size, so the buffer never holds more than `limit` bytes of memory.
inline std::size_t grown(std::size_t n) noexcept {
    return n <= (SIZE_MAX - min_room) / 2 ? 2 * n + min_room : SIZE_MAX;
}

inline void make_room(std::vector<std::uint8_t>& buffer, std::size_t used,
                      std::size_t limit = SIZE_MAX) {
    if (buffer.size() - used >= min_room || buffer.size() >= limit) return;
    const std::size_t target = std::min(grown(buffer.size()), limit);
    buffer.reserve(target);
    buffer.resize(target);
}


inline std::optional<Restored> decompress_within(ConstBytes stream, std::size_t max_size) {
    Restored restored;
    restored.data.resize(std::min(grown(stream.size()), max_size));  // allocates exactly that
    std::size_t used = 0;
    StreamDecoder decoder;
    for (;;) {
        make_room(restored.data, used, max_size);
        // Given no room, the decoder decodes one byte ahead: the stream
        // either ends there or holds more than max_size bytes.
        const bool full = used == restored.data.size();
        const Progress p = decoder.decode(
            stream, true, MutableBytes(restored.data.data() + used, restored.data.size() - used));
        stream = stream.subspan(p.consumed);
        used += p.produced;
        if (decoder.finished()) break;
        if (full) return std::nullopt;
    }
    restored.data.resize(used);
    restored.end = *decoder.stream_end();
    return restored;
}

}  // namespace detail

// The compressed form of `data`.  Never empty: the empty input compresses to
// the single byte 7F.
[[nodiscard]] inline std::vector<std::uint8_t> compress(ConstBytes data) {
    std::vector<std::uint8_t> packed;
    packed.resize(data.size() / 2 + detail::min_room);
    std::size_t used = 0;
    StreamEncoder encoder;
    while (!data.empty()) {
        detail::make_room(packed, used);
        const Progress p =
            encoder.encode(data, MutableBytes(packed.data() + used, packed.size() - used));
        data = data.subspan(p.consumed);
        used += p.produced;
    }
    while (!encoder.ended()) {
        detail::make_room(packed, used);
        used += encoder.end(MutableBytes(packed.data() + used, packed.size() - used)).produced;
    }
    packed.resize(used);
    return packed;
}

// The bounded form, for input that is not trusted: the bytes that `stream`
// restores to and whether it was one whole stream, or std::nullopt when it
// restores to more than `max_size` bytes.  Then decoding stops as soon as
// byte max_size + 1 is known to exist: the result never holds more than
// max_size bytes of memory.  The bytes come whatever the verdict, so that a
// caller can salvage what a damaged stream still holds.
// decompress(stream, SIZE_MAX) restores without a limit and gives the
// verdict.
[[nodiscard]] inline std::optional<Restored> decompress(ConstBytes stream, std::size_t max_size) {
    return detail::decompress_within(stream, max_size);
}

// The bytes that `stream` restores to, when it is exactly one whole stream;
// StreamError (with its StreamEnd) when it is not.  Positions past the end
// of the stream read as zeros, as the format requires.  Any input decodes to
// something, and the result can be far longer than the stream (100 bytes of
// FF give 6137 bytes, 10^6 bytes of FF 81.1 x 10^6 bytes): for input that is not
// trusted, use the bounded form above.
[[nodiscard]] inline std::vector<std::uint8_t> decompress(ConstBytes stream) {
    std::optional<Restored> restored = detail::decompress_within(stream, SIZE_MAX);
    if (restored->end != StreamEnd::whole) throw StreamError(restored->end);
    return std::move(restored->data);
}

}  // namespace tenvik

#endif  // C++17 or later, with exceptions
#endif  // TENVIK_HPP

// SPDX-License-Identifier: MIT
//
// The C++ interface of include/tenvik/tenvik.hpp.  The streaming classes are
// the C interface's coders (c_api.cpp) with spans for buffers, so that C and
// C++ callers share one implementation and get the same bytes; the one-shot
// calls grow a vector around them.
#include "tenvik/tenvik.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace tenvik {

namespace {

tenvik_in_buffer in_buffer(std::span<const std::uint8_t> input) {
    return {input.data(), input.size(), 0};
}

tenvik_out_buffer out_buffer(std::span<std::uint8_t> output) {
    return {output.data(), output.size(), 0};
}

}  // namespace

StreamEncoder::StreamEncoder() noexcept { tenvik_encoder_init(&state_); }

Progress StreamEncoder::encode(std::span<const std::uint8_t> input,
                               std::span<std::uint8_t> output) {
    tenvik_in_buffer in = in_buffer(input);
    tenvik_out_buffer out = out_buffer(output);
    if (tenvik_is_error(tenvik_encode(&state_, &out, &in)))
        throw std::logic_error("tenvik::StreamEncoder::encode() after end()");
    return {in.pos, out.pos};
}

Progress StreamEncoder::end(std::span<std::uint8_t> output) noexcept {
    tenvik_out_buffer out = out_buffer(output);
    (void)tenvik_encode_end(&state_, &out);
    return {0, out.pos};
}

bool StreamEncoder::ended() const noexcept { return tenvik_encoder_ended(&state_) != 0; }

StreamDecoder::StreamDecoder() noexcept { tenvik_decoder_init(&state_); }

Progress StreamDecoder::decode(std::span<const std::uint8_t> input, bool input_ended,
                               std::span<std::uint8_t> output) noexcept {
    tenvik_in_buffer in = in_buffer(input);
    tenvik_out_buffer out = out_buffer(output);
    (void)tenvik_decode(&state_, &out, &in, input_ended ? 1 : 0);
    return {in.pos, out.pos};
}

bool StreamDecoder::finished() const noexcept { return tenvik_decoder_finished(&state_) != 0; }

std::uint64_t StreamDecoder::stream_bytes_used() const noexcept {
    return tenvik_decoder_stream_bytes_used(&state_);
}

std::optional<StreamEnd> StreamDecoder::stream_end() const noexcept {
    const tenvik_stream_end end = tenvik_decoder_stream_end(&state_);
    if (end == TENVIK_STREAM_UNFINISHED) return std::nullopt;
    return static_cast<StreamEnd>(end);
}

namespace {

// Room that the one-shot routines keep free at the end of their result, so
// that every call of the streaming coder makes progress.
constexpr std::size_t min_room = 64;

// Twice `n` and then some, without wrapping.
std::size_t grown(std::size_t n) {
    return n <= (SIZE_MAX - min_room) / 2 ? 2 * n + min_room : SIZE_MAX;
}

// Makes room after `used` bytes of `buffer`, never more than `limit` in all.
void make_room(std::vector<std::uint8_t>& buffer, std::size_t used,
               std::size_t limit = SIZE_MAX) {
    if (buffer.size() - used < min_room && buffer.size() < limit)
        buffer.resize(std::min(grown(buffer.size()), limit));
}

}  // namespace

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> packed(data.size() / 2 + min_room);
    std::size_t used = 0;
    StreamEncoder encoder;
    while (!data.empty()) {
        make_room(packed, used);
        const Progress p = encoder.encode(data, std::span(packed).subspan(used));
        data = data.subspan(p.consumed);
        used += p.produced;
    }
    while (!encoder.ended()) {
        make_room(packed, used);
        used += encoder.end(std::span(packed).subspan(used)).produced;
    }
    packed.resize(used);
    return packed;
}

std::optional<Restored> decompress(std::span<const std::uint8_t> stream, std::size_t max_size) {
    Restored restored;
    restored.data.resize(std::min(grown(stream.size()), max_size));
    std::size_t used = 0;
    StreamDecoder decoder;
    for (;;) {
        make_room(restored.data, used, max_size);
        // Given no room, the decoder decodes one byte ahead: the stream
        // either ends there or holds more than max_size bytes.
        const bool full = used == restored.data.size();
        const Progress p = decoder.decode(stream, true, std::span(restored.data).subspan(used));
        stream = stream.subspan(p.consumed);
        used += p.produced;
        if (decoder.finished()) break;
        if (full) return std::nullopt;
    }
    restored.data.resize(used);
    restored.end = *decoder.stream_end();
    return restored;
}

std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> stream) {
    return std::move(decompress(stream, SIZE_MAX)->data);
}

}  // namespace tenvik

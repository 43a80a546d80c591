// The library's interface over the engine's block coder.  The command line
// codes through the same Encoder and Decoder (compress_file.cpp,
// decompress_file.cpp); this file only adds what a caller's buffers of any
// size need: a few bytes kept back when the room is short, and a little
// input held when it comes in pieces smaller than one byte's worth.
#include "tenvik/tenvik.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "block_coder.hpp"

namespace tenvik {

namespace {

struct EncoderState {
    Encoder core;
    // Compressed bytes coded but not yet handed out: one byte's worst case,
    // which also holds the end flag and the closing byte.
    std::uint8_t kept[Encoder::max_out_per_byte];
    std::size_t kept_from = 0;
    std::size_t kept_to = 0;
    bool ending = false;  // end() has coded the end of the data

    std::size_t kept_size() const { return kept_to - kept_from; }

    // Hands kept bytes out into [out, out_end); advances out.
    void hand_out(std::uint8_t*& out, std::uint8_t* out_end) {
        const std::size_t n = std::min(kept_size(), static_cast<std::size_t>(out_end - out));
        if (n == 0) return;  // `out` may be the null pointer of an empty span
        std::memcpy(out, kept + kept_from, n);
        kept_from += n;
        out += n;
    }
};
static_assert(Encoder::max_out_per_byte >= Encoder::max_out_at_end);

// Compressed input that ends here: past its end every byte reads as 0, as
// the format says.  Counts those zeros, which are not bytes of the stream.
struct TailSource {
    const std::uint8_t* next_byte;
    const std::uint8_t* end;
    std::uint64_t zeros = 0;

    bool can_supply_byte() const { return true; }
    std::uint32_t next() {
        if (next_byte != end) return *next_byte++;
        ++zeros;
        return 0;
    }
};

struct DecoderState {
    Decoder core{0};  // replaced once the first four bytes are known
    int first_read = 0;  // of the first four reads; at 4 the coder has started
    std::uint32_t first_four = 0;
    bool input_ended = false;
    // Input held back because the caller's piece was too short to restore a
    // byte from.  `held_before` of its bytes came in earlier calls.
    std::uint8_t held[2 * Decoder::max_in_per_byte];
    std::size_t held_size = 0;
    std::size_t held_before = 0;
    std::uint64_t taken = 0;  // bytes taken from the caller, held ones included
    std::uint64_t reads = 0;  // bytes that decoding read, the zeros past the end included

    // Restores one byte into `out` from the held bytes, read through
    // `source`, and drops the held bytes that decoding read.
    template <class Source>
    void restore_one_held(Source& source, std::uint8_t*& out) {
        core.decode_bytes(source, out, out + 1);
        const auto used = static_cast<std::size_t>(source.next_byte - held);
        reads += used;
        std::memmove(held, held + used, held_size - used);
        held_size -= used;
        held_before -= std::min(held_before, used);
    }
};

template <class State, std::size_t Size>
State& state_in(unsigned char (&storage)[Size]) {
    static_assert(sizeof(State) <= Size, "the public header reserves too little room");
    static_assert(alignof(State) <= 8);
    return *std::launder(reinterpret_cast<State*>(storage));
}

template <class State, std::size_t Size>
const State& state_in(const unsigned char (&storage)[Size]) {
    return *std::launder(reinterpret_cast<const State*>(storage));
}

}  // namespace

StreamEncoder::StreamEncoder() {
    static_assert(sizeof(EncoderState) <= sizeof state_);
    new (state_) EncoderState();
}

Progress StreamEncoder::encode(std::span<const std::uint8_t> input,
                               std::span<std::uint8_t> output) {
    EncoderState& s = state_in<EncoderState>(state_);
    const std::uint8_t* in = input.data();
    const std::uint8_t* const in_end = in + input.size();
    std::uint8_t* out = output.data();
    std::uint8_t* const out_end = out + output.size();
    for (;;) {
        s.hand_out(out, out_end);
        if (s.kept_size() != 0 || in == in_end || s.ending) break;
        if (static_cast<std::size_t>(out_end - out) >= Encoder::max_out_per_byte) {
            s.core.encode_bytes(in, in_end, out, out_end);
        } else {
            // Too little room for the worst case of a byte: code one byte
            // into the kept bytes and hand out what fits.
            std::uint8_t* k = s.kept;
            s.core.encode_bytes(in, in + 1, k, s.kept + sizeof s.kept);
            s.kept_from = 0;
            s.kept_to = static_cast<std::size_t>(k - s.kept);
        }
    }
    return {static_cast<std::size_t>(in - input.data()),
            static_cast<std::size_t>(out - output.data())};
}

Progress StreamEncoder::end(std::span<std::uint8_t> output) {
    EncoderState& s = state_in<EncoderState>(state_);
    std::uint8_t* out = output.data();
    std::uint8_t* const out_end = out + output.size();
    s.hand_out(out, out_end);
    if (!s.ending && s.kept_size() == 0) {
        std::uint8_t* k = s.kept;
        s.core.finish(k);
        s.kept_from = 0;
        s.kept_to = static_cast<std::size_t>(k - s.kept);
        s.ending = true;
        s.hand_out(out, out_end);
    }
    return {0, static_cast<std::size_t>(out - output.data())};
}

bool StreamEncoder::ended() const {
    const EncoderState& s = state_in<EncoderState>(state_);
    return s.ending && s.kept_size() == 0;
}

StreamDecoder::StreamDecoder() {
    static_assert(sizeof(DecoderState) <= sizeof state_);
    new (state_) DecoderState();
}

Progress StreamDecoder::decode(std::span<const std::uint8_t> input, bool input_ended,
                               std::span<std::uint8_t> output) {
    DecoderState& s = state_in<DecoderState>(state_);
    const std::uint8_t* in = input.data();
    const std::uint8_t* const in_end = in + input.size();
    std::uint8_t* out = output.data();
    std::uint8_t* const out_end = out + output.size();
    const auto progress = [&] {
        return Progress{static_cast<std::size_t>(in - input.data()),
                        static_cast<std::size_t>(out - output.data())};
    };
    if (s.core.ended) return progress();
    s.input_ended = s.input_ended || input_ended;
    s.held_before = s.held_size;

    // The coder starts from the first four bytes, zeros past the end.
    while (s.first_read < 4) {
        if (in != in_end) {
            s.first_four = (s.first_four << 8) | *in++;
            ++s.taken;
        } else if (s.input_ended) {
            s.first_four <<= 8;
        } else {
            return progress();
        }
        ++s.reads;
        if (++s.first_read == 4) s.core = Decoder(s.first_four);
    }

    while (!s.core.ended && out != out_end) {
        // Held bytes that all came in this call are the bytes just before
        // `in`: give them back, and decode straight from the caller's input.
        if (s.held_size != 0 && s.held_before == 0 &&
            s.held_size + static_cast<std::size_t>(in_end - in) >= Decoder::max_in_per_byte) {
            in -= s.held_size;
            s.taken -= s.held_size;
            s.held_size = 0;
        }
        if (s.held_size == 0 &&
            static_cast<std::size_t>(in_end - in) >= Decoder::max_in_per_byte) {
            MemorySource source{in, in_end};
            s.core.decode_bytes(source, out, out_end);
            const auto used = static_cast<std::size_t>(source.next_byte - in);
            s.reads += used;
            s.taken += used;
            in = source.next_byte;
            continue;
        }
        // A short piece: hold it, and restore one byte at a time from it.
        const std::size_t n =
            std::min(sizeof s.held - s.held_size, static_cast<std::size_t>(in_end - in));
        if (n != 0) std::memcpy(s.held + s.held_size, in, n);  // `in` may be null when empty
        s.held_size += n;
        in += n;
        s.taken += n;
        if (s.held_size >= Decoder::max_in_per_byte) {
            MemorySource source{s.held, s.held + s.held_size};
            s.restore_one_held(source, out);
        } else if (s.input_ended && in == in_end) {
            TailSource source{s.held, s.held + s.held_size};
            s.restore_one_held(source, out);
            s.reads += source.zeros;
        } else {
            break;  // wait for more input
        }
    }
    return progress();
}

bool StreamDecoder::finished() const { return state_in<DecoderState>(state_).core.ended; }

std::uint64_t StreamDecoder::stream_bytes_used() const {
    const DecoderState& s = state_in<DecoderState>(state_);
    return std::min(s.reads, s.taken);
}

namespace {

// Room that the one-shot routines keep free at the end of their result, so
// that every call of the streaming coder makes progress.
constexpr std::size_t min_room = 64;

void make_room(std::vector<std::uint8_t>& buffer, std::size_t used) {
    if (buffer.size() - used < min_room) buffer.resize(2 * buffer.size() + min_room);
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

std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> stream) {
    std::vector<std::uint8_t> restored(2 * stream.size() + min_room);
    std::size_t used = 0;
    StreamDecoder decoder;
    while (!decoder.finished()) {
        make_room(restored, used);
        const Progress p = decoder.decode(stream, true, std::span(restored).subspan(used));
        stream = stream.subspan(p.consumed);
        used += p.produced;
    }
    restored.resize(used);
    return restored;
}

}  // namespace tenvik

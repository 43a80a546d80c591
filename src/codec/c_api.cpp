// SPDX-License-Identifier: MIT
//
// The C interface of include/tenvik/tenvik.h over the engine's block coder,
// and with it the streaming coders that the inline C++ classes of
// tenvik.hpp wrap.  The command line codes through the same Encoder and
// Decoder (compress_file.cpp, decompress_file.cpp); this file only adds what
// a caller's buffers of any size need: a few bytes kept back when the room is
// short, a little input held when it comes in pieces smaller than one byte's
// worth, and one restored byte decoded ahead when there is no room at all.
#include "tenvik/tenvik.h"

#include <cstring>
#include <new>  // std::launder: nothing of the C++ runtime
#include <type_traits>

#include "block_coder.hpp"
#include "stream_end.hpp"

namespace tenvik {

namespace {

// The smaller of two counts.  Not std::min: a build without optimisation
// would emit its instance as a weak symbol of namespace std in the
// library, outside the library's own names.
template <class T>
constexpr T smaller(T a, T b) {
    return b < a ? b : a;
}

// ---- Error codes ------------------------------------------------------------

// Error codes are the top values of size_t, counted down from SIZE_MAX, as
// in zstd: no count of bytes in memory can come near them.
constexpr std::size_t error_codes = 64;

constexpr std::size_t error_code(tenvik_error e) {
    return std::size_t{0} - static_cast<std::size_t>(e);
}

constexpr bool is_error(std::size_t code) { return code >= std::size_t{0} - error_codes; }

// The text of an error by its number, the integer itself: every value that
// is no code in use, the reserved ones among them, is an "unknown error".
const char* error_text(std::size_t error) {
    switch (error) {
    case TENVIK_ERROR_NONE: return "no error";
    case TENVIK_ERROR_DST_TOO_SMALL: return "destination buffer is too small";
    case TENVIK_ERROR_SRC_TOO_LARGE: return "source is too large for a size_t bound";
    case TENVIK_ERROR_ENCODE_AFTER_END: return "input given after the end of the data";
    case TENVIK_ERROR_BAD_BUFFER:
        return "buffer position is past its size, or its pointer is null with a nonzero size";
    case TENVIK_ERROR_BAD_STATE: return "coder state is null, misaligned or not initialised";
    case TENVIK_ERROR_STREAM_PAST_END:
        return "input ends before its stream does: truncated or damaged";
    case TENVIK_ERROR_STREAM_BEFORE_END: return "other bytes follow the stream in the input";
    default: return "unknown error";
    }
}
static_assert(TENVIK_ERROR_MAX_CODE == error_codes);

// ---- Checking a state ---------------------------------------------------------

// Both states begin with a tag that init writes.  Storage whose bytes are
// all zero (a `= {0}` initialiser, calloc, a static object) has tag 0 and is
// taken as a fresh state, set up on its first use; any other tag means that
// the storage was never set up, or was overwritten, and every call refuses
// it rather than code from garbage.
using Tag = std::uint32_t;
inline constexpr Tag no_tag = 0;

// The tag only says that init ran.  The caller owns the storage, so any of
// its bytes may since have been overwritten; before a call uses a state it
// checks, at the call's entry, the few fields that index memory, steer a
// loop or bound what is handed out against what the coder itself can leave
// there (intact(), below): the interval and the decoder's offset, which
// keep the split inside the interval, the counts and positions of kept and
// held bytes, which index their arrays, and the flags, which say where the
// stream stands.  That is a handful of comparisons, whatever the state's
// size.
//
// The model's 512 cells are not searched: the block coders read every cell
// through its low 12 bits (BitModel::cell), which is the cell itself for
// every value that the coder can leave and keeps the arithmetic in bounds
// for any other, so a changed cell only codes wrongly.  So do the other
// fields that no value can make harmful, the kept bytes themselves and the
// decoder's first four bytes: a changed one codes wrongly, within the state
// and the caller's buffers.
//
// A query (tenvik_encoder_ended() and the decoder's) reads two or three
// fields and checks those alone: whatever they hold, its answer is a value
// the call can give, reached without reading outside the state.

// A flag as stored: a bool whose byte is neither 0 nor 1 would be undefined
// to read as a bool, so its byte is read instead.
static_assert(sizeof(bool) == 1);
unsigned char flag_byte(const bool& flag) {
    unsigned char byte;
    std::memcpy(&byte, &flag, 1);
    return byte;
}
// Set, as a query reads it: a byte other than 0 or 1 is no answer of the
// coder's, and reads as not set.
bool flag_set(const bool& flag) { return flag_byte(flag) == 1; }
bool flag_intact(const bool& flag) { return flag_byte(flag) <= 1; }

// The model as the block coders leave it: the walk between bytes, at node
// 1 (they keep their node in a register).  Its cells are made harmless
// where they are read (BitModel::cell).
bool model_intact(const BitModel& model) {
    return static_cast<std::uint32_t>(model.node) == flag_node;
}

// ---- The encoder ------------------------------------------------------------

// Input and room, in bytes, from which a coding call masks the model's cells
// all at once (about 200 instructions) and codes without the mask of each
// read: below it, the mask a read costs less.
inline constexpr std::size_t long_run = 256;

struct EncoderState {
    static constexpr Tag live_tag = 0x54564b45u;  // "TVKE"

    // A state begins its life in the caller's storage.  The placement form
    // of its own, not <new>'s: a build without optimisation would emit that
    // one as a weak global symbol in the library, outside its own names.
    static void* operator new(std::size_t, void* where) noexcept { return where; }

    Tag tag = live_tag;
    Encoder core;
    // Compressed bytes coded but not yet handed out: one byte's worst case,
    // which also holds the end flag and the closing byte.
    std::uint8_t kept[Encoder::max_out_per_byte];
    std::size_t kept_from = 0;
    std::size_t kept_to = 0;
    // tenvik_encode_end() has been called: from then on the data is over,
    // even while bytes kept from before still wait for room and the end
    // itself is not coded yet.
    bool end_called = false;
    bool ending = false;  // the end of the data has been coded

    std::size_t kept_size() const { return kept_to - kept_from; }

    // What the calls can leave: between bits the interval's bounds differ in
    // their top byte, so x1 < x2; the kept bytes lie inside `kept`; the end
    // is coded only once it has been called for.
    bool intact() const {
        const std::uint32_t x1 = core.x1;
        const std::uint32_t x2 = core.x2;
        return model_intact(core.model) && x1 < x2 &&
               ((x1 ^ x2) & Interval::top_byte_mask) != 0 && kept_from <= kept_to &&
               kept_to <= sizeof kept && flag_intact(end_called) && flag_intact(ending) &&
               (!ending || end_called);
    }

    // Hands kept bytes out into [out, out_end); advances out.
    void hand_out(std::uint8_t*& out, std::uint8_t* out_end) {
        const std::size_t n = smaller(kept_size(), static_cast<std::size_t>(out_end - out));
        if (n == 0) return;  // `out` may be a null pointer with no room
        std::memcpy(out, kept + kept_from, n);
        kept_from += n;
        out += n;
    }

    // tenvik_encode() and tenvik_encode_end() on a state and buffers that
    // have passed their checks, so that the one-shot call, whose state is
    // its own, calls them without checking again.
    void encode(tenvik_out_buffer& output, tenvik_in_buffer& input);
    std::size_t end(tenvik_out_buffer& output);
};

void EncoderState::encode(tenvik_out_buffer& output, tenvik_in_buffer& input) {
    const auto* const in_begin = static_cast<const std::uint8_t*>(input.src) + input.pos;
    const std::uint8_t* in = in_begin;
    const std::uint8_t* const in_end = in + (input.size - input.pos);
    auto* const out_begin = static_cast<std::uint8_t*>(output.dst) + output.pos;
    std::uint8_t* out = out_begin;
    std::uint8_t* const out_end = out + (output.size - output.pos);
    for (;;) {
        hand_out(out, out_end);
        if (kept_size() != 0 || in == in_end) break;
        if (static_cast<std::size_t>(in_end - in) >= long_run &&
            static_cast<std::size_t>(out_end - out) >= long_run) {
            // Input and room for a long run: mask the cells once, and read
            // them as they are.
            core.model.mask_cells();
            core.encode_bytes<Cells::as_left>(in, in_end, out, out_end);
        } else if (static_cast<std::size_t>(out_end - out) >= Encoder::max_out_per_byte) {
            core.encode_bytes(in, in_end, out, out_end);
        } else {
            // Too little room for the worst case of a byte: code one byte
            // into the kept bytes and hand out what fits.
            std::uint8_t* k = kept;
            core.encode_bytes(in, in + 1, k, kept + sizeof kept);
            kept_from = 0;
            kept_to = static_cast<std::size_t>(k - kept);
        }
    }
    input.pos += static_cast<std::size_t>(in - in_begin);
    output.pos += static_cast<std::size_t>(out - out_begin);
}

std::size_t EncoderState::end(tenvik_out_buffer& output) {
    end_called = true;
    auto* const out_begin = static_cast<std::uint8_t*>(output.dst) + output.pos;
    std::uint8_t* out = out_begin;
    std::uint8_t* const out_end = out + (output.size - output.pos);
    hand_out(out, out_end);
    if (!ending && kept_size() == 0) {
        std::uint8_t* k = kept;
        core.finish(k);
        kept_from = 0;
        kept_to = static_cast<std::size_t>(k - kept);
        ending = true;
        hand_out(out, out_end);
    }
    output.pos += static_cast<std::size_t>(out - out_begin);
    // Before the end is coded, at least the closing byte is still to come.
    return ending ? kept_size() : kept_size() + 1;
}
static_assert(Encoder::max_out_per_byte >= Encoder::max_out_at_end);

// ---- The decoder ------------------------------------------------------------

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
    static constexpr Tag live_tag = 0x54564b44u;  // "TVKD"


    // Begun in the caller's storage, as the encoder's state is.
    static void* operator new(std::size_t, void* where) noexcept { return where; }

    Tag tag = live_tag;
    Decoder core{0};  // replaced once the first four bytes are known
    int first_read = 0;  // of the first four reads; at 4 the coder has started
    std::uint32_t first_four = 0;
    // Input held back because the caller's piece was too short to restore a
    // byte from.  `held_before` of its bytes came in earlier calls.
    std::uint8_t held[2 * Decoder::max_in_per_byte];
    std::size_t held_size = 0;
    std::size_t held_before = 0;
    std::uint64_t taken = 0;  // bytes taken from the caller, held ones included
    std::uint64_t reads = 0;  // bytes that decoding read, the zeros past the end included
    std::uint64_t reads_past_end = 0;  // of those, the zeros
    // Set by the first call that says the input has ended: where it ends, as
    // a count of bytes taken.
    bool input_ended = false;
    std::uint64_t end_at = 0;
    // A byte restored with no room to put it, handed out first next time.
    bool has_ahead = false;
    std::uint8_t ahead = 0;

    // Every byte of the input has been taken, and there are no more.
    bool at_end() const { return input_ended && taken == end_at; }

    // What the calls can leave.  The interval holds the code value x
    // between its bounds, x1 = x - offset and x2 = x1 + width, and its
    // bounds differ in their top byte; until the coder has started it is
    // the whole range.  Every byte taken has been read by decoding or is
    // held, and decoding read those and the zeros past the end; the end of
    // the input, once fixed, lies at or after what was taken; a byte is
    // decoded ahead only before the end.
    bool intact() const {
        const std::uint32_t x = core.x;
        const std::uint32_t offset = core.offset;
        const std::uint32_t width = core.width;
        const std::uint32_t x1 = x - offset;
        const bool interval = offset <= x && offset <= width && width <= 0xFFFFFFFFu - x1 &&
                              ((x1 ^ (x1 + width)) & Interval::top_byte_mask) != 0;
        if (!model_intact(core.model) || !interval || !flag_intact(core.ended) ||
            !flag_intact(input_ended) || !flag_intact(has_ahead))
            return false;
        const bool started = first_read == 4;
        const bool before_start = reads == static_cast<std::uint64_t>(first_read) &&
                                  held_size == 0 && !core.ended && !has_ahead;
        return first_read >= 0 && first_read <= 4 && (started || before_start) &&
               held_size <= sizeof held && held_before <= held_size &&
               reads + held_size == taken + reads_past_end && reads_past_end <= reads &&
               (input_ended ? taken <= end_at : end_at == 0) && !(core.ended && has_ahead);
    }

    // Restores one byte into `out` from the held bytes, read through
    // `source`, and drops the held bytes that decoding read.
    template <class Source>
    void restore_one_held(Source& source, std::uint8_t*& out) {
        core.decode_bytes(source, out, out + 1);
        const auto used = static_cast<std::size_t>(source.next_byte - held);
        reads += used;
        std::memmove(held, held + used, held_size - used);
        held_size -= used;
        held_before -= smaller(held_before, used);
    }

    // tenvik_decode() on a state and buffers that have passed their checks.
    void decode(tenvik_out_buffer& output, tenvik_in_buffer& input, bool says_ended);
};

void DecoderState::decode(tenvik_out_buffer& output, tenvik_in_buffer& input, bool says_ended) {
    const auto* const in_begin = static_cast<const std::uint8_t*>(input.src) + input.pos;
    const std::uint8_t* in = in_begin;
    const std::uint8_t* in_end = in + (input.size - input.pos);
    auto* const out_begin = static_cast<std::uint8_t*>(output.dst) + output.pos;
    std::uint8_t* out = out_begin;
    std::uint8_t* out_end = out + (output.size - output.pos);
    // With no room at all, restore one byte ahead, into `ahead`.
    const bool decode_ahead = out == out_end && !has_ahead;
    if (decode_ahead) {
        out = &ahead;
        out_end = out + 1;
    }
    const auto report = [&] {
        input.pos += static_cast<std::size_t>(in - in_begin);
        if (decode_ahead)
            has_ahead = out != &ahead;
        else
            output.pos += static_cast<std::size_t>(out - out_begin);
    };

    // The first call that says the input has ended fixes where it ends,
    // whatever else this call can do: even one that has no room for the byte
    // it decoded ahead, and so takes nothing, has told where the input stops,
    // and a later call that says nothing must not take bytes beyond it.
    if (says_ended && !input_ended) {
        input_ended = true;
        end_at = taken + static_cast<std::size_t>(in_end - in);
    }
    if (has_ahead) {
        if (out == out_end) return;
        *out++ = ahead;
        has_ahead = false;
    }
    if (core.ended) return report();
    // Bytes beyond the end of the input are not the stream's.
    if (input_ended) {
        const std::uint64_t left = end_at - taken;
        if (static_cast<std::uint64_t>(in_end - in) > left) in_end = in + left;
    }
    held_before = held_size;

    // The coder starts from the first four bytes, zeros past the end.
    while (first_read < 4) {
        if (in != in_end) {
            first_four = (first_four << byte_bits) | *in++;
            ++taken;
        } else if (at_end()) {
            first_four <<= byte_bits;
            ++reads_past_end;
        } else {
            return report();
        }
        ++reads;
        if (++first_read == 4) core = Decoder(first_four);
    }

    while (!core.ended && out != out_end) {
        // Held bytes that all came in this call are the bytes just before
        // `in`: give them back, and decode straight from the caller's input.
        if (held_size != 0 && held_before == 0 &&
            held_size + static_cast<std::size_t>(in_end - in) >= Decoder::max_in_per_byte) {
            in -= held_size;
            taken -= held_size;
            held_size = 0;
        }
        if (held_size == 0 && static_cast<std::size_t>(in_end - in) >= Decoder::max_in_per_byte) {
            MemorySource source{in, in_end};
            if (static_cast<std::size_t>(in_end - in) >= long_run &&
                static_cast<std::size_t>(out_end - out) >= long_run) {
                // Room and input for a long run: mask the cells once, and
                // read them as they are.
                core.model.mask_cells();
                core.decode_bytes<MemorySource, Cells::as_left>(source, out, out_end);
            } else {
                core.decode_bytes(source, out, out_end);
            }
            const auto used = static_cast<std::size_t>(source.next_byte - in);
            reads += used;
            taken += used;
            in = source.next_byte;
            continue;
        }
        // A short piece: hold it, and restore one byte at a time from it.
        const std::size_t n =
            smaller(sizeof held - held_size, static_cast<std::size_t>(in_end - in));
        if (n != 0) std::memcpy(held + held_size, in, n);  // `in` may be null when empty
        held_size += n;
        in += n;
        taken += n;
        if (held_size >= Decoder::max_in_per_byte) {
            MemorySource source{held, held + held_size};
            restore_one_held(source, out);
        } else if (at_end()) {
            TailSource source{held, held + held_size};
            restore_one_held(source, out);
            reads += source.zeros;
            reads_past_end += source.zeros;
        } else {
            break;  // wait for more input
        }
    }
    report();
}

// ---- Checking what the caller hands in ----------------------------------------

// The bytes of a state's storage, which the public header gives as an
// array of uint64_t for its alignment's sake.
template <class Storage>
unsigned char* bytes_of(Storage* storage) {
    return reinterpret_cast<unsigned char*>(storage->opaque);
}
template <class Storage>
const unsigned char* bytes_of(const Storage* storage) {
    return reinterpret_cast<const unsigned char*>(storage->opaque);
}

// The storage of a state can hold one: not null, and aligned as it needs.
template <class State, class Storage>
bool can_hold(const Storage* storage) {
    static_assert(sizeof(State) <= sizeof storage->opaque,
                  "the public header reserves too little room");
    static_assert(alignof(State) <= alignof(Storage));
    static_assert(alignof(State) <= TENVIK_ENCODER_ALIGNMENT &&
                  alignof(State) <= TENVIK_DECODER_ALIGNMENT);
    return storage != nullptr && reinterpret_cast<std::uintptr_t>(storage) % alignof(State) == 0;
}

Tag tag_of(const unsigned char* bytes) {
    Tag tag;
    std::memcpy(&tag, bytes, sizeof tag);
    return tag;
}

template <class Storage>
bool all_zero(const Storage* storage) {
    const unsigned char* const bytes = bytes_of(storage);
    for (std::size_t i = 0; i < sizeof storage->opaque; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The state in `storage` for a call that changes it: a zeroed storage is
// set up first; null when the storage is refused.
template <class State, class Storage>
State* state_for_change(Storage* storage) {
    if (!can_hold<State>(storage)) return nullptr;
    unsigned char* const bytes = bytes_of(storage);
    const Tag tag = tag_of(bytes);
    if (tag == State::live_tag) {
        State* const state = std::launder(reinterpret_cast<State*>(bytes));
        return state->intact() ? state : nullptr;
    }
    if (tag == no_tag && all_zero(storage)) return new (bytes) State();
    return nullptr;
}

// The state in `storage` for a query, which checks the fields it reads
// itself: null when the storage holds no live state (refused, or still
// zeroed), for which the query answers as for a fresh state.
template <class State, class Storage>
const State* state_for_query(const Storage* storage) {
    if (!can_hold<State>(storage) || tag_of(bytes_of(storage)) != State::live_tag) return nullptr;
    return std::launder(reinterpret_cast<const State*>(bytes_of(storage)));
}

// A buffer is sound when its position lies inside it and its pointer covers
// it: null only when it is empty, and not wrapping around the address space.
// Nothing is read or written through one that is not.
bool sound(const void* data, std::size_t size) {
    if (data == nullptr) return size == 0;
    return reinterpret_cast<std::uintptr_t>(data) <= UINTPTR_MAX - size;
}

bool sound(const tenvik_in_buffer* b) {
    return b != nullptr && b->pos <= b->size && sound(b->src, b->size);
}

bool sound(const tenvik_out_buffer* b) {
    return b != nullptr && b->pos <= b->size && sound(b->dst, b->size);
}

// ---- The worst case of compression ------------------------------------------
//
// Let W = x2 - x1 + 1 be the number of code values in the encoder's interval.
// It starts at 2^32 and never exceeds it.  A shift, made when x1 and x2 share
// their top byte (so W < 2^24), multiplies it by exactly 256: the new bounds
// are x1 << 8 and (x2 << 8) | FF, 256 * W - 1 apart.  A coded bit keeps a
// fraction f = W' / W of the values.  After all the bits and S shifts the
// width is 2^32 * 256^S * (the product of the f), and it is at most 2^32, so
//
//     8 * S <= the sum over the bits of -log2 f.
//
// Per bit, with q = (W - 1) >> 12 and p the model's probability (31 to 4065):
//
//  * a 0 keeps (W - 1) - q * p >= 31 * q + r values of W = 4096 * q + r + 1;
//    with q = 0 that is W - 1 >= W / 2 (W >= 2, since x1 < x2), and with
//    q >= 1 the fraction is smallest at r = 0, 31 q / (4096 q + 1) >= 31 / 4097:
//    -log2 f < 7.05;
//  * a 1 keeps q * p + 1 values.  With W <= 4096, q = 0 and f = 1 / W >=
//    1 / 4096: at most 12 bits.  With W > 4096, f >= (31 q + 1) / (4096 (q + 1))
//    >= 32 / 8192 = 1 / 256: at most 8 bits.
//
// So no bit costs more than 12, an input of n bytes codes 9 n + 1 bits, and
// its S shifts, one byte each, plus the closing byte make at most
//
//     1 + floor(12 * (9 n + 1) / 8) = 1 + floor((27 n + 3) / 2)
//                                   = 1 + 13 n + floor((n + 3) / 2)
//
// bytes.  The fuzz targets hold every compressed size to it.
std::size_t compress_bound(std::size_t n) {
    const std::size_t half = n / 2 + (n % 2 + 3) / 2;  // floor((n + 3) / 2), without overflow
    // The bound must stay below the error codes.
    constexpr std::size_t limit = std::size_t{0} - error_codes - 1;
    if (n > (limit - 1 - half) / 13) return error_code(TENVIK_ERROR_SRC_TOO_LARGE);
    return 1 + 13 * n + half;
}

}  // namespace

}  // namespace tenvik

using tenvik::DecoderState;
using tenvik::EncoderState;
using tenvik::error_code;
using tenvik::sound;

extern "C" {

unsigned tenvik_version_number(void) noexcept { return TENVIK_VERSION_NUMBER; }

unsigned tenvik_is_error(size_t code) noexcept { return tenvik::is_error(code) ? 1 : 0; }

tenvik_error tenvik_get_error(size_t code) noexcept {
    return tenvik::is_error(code) ? static_cast<tenvik_error>(size_t{0} - code)
                                  : TENVIK_ERROR_NONE;
}

const char* tenvik_version_string(void) noexcept { return TENVIK_VERSION_STRING; }

const char* tenvik_error_name(size_t code) noexcept {
    return tenvik::error_text(tenvik::is_error(code) ? size_t{0} - code : 0);
}

// The two stream verdicts are worded here for a program that handles a
// buffer; the command line words them for a person with a file
// (src/app/messages.hpp), and what each means is said once, in
// stream_end.hpp.
const char* tenvik_error_string(tenvik_error error) noexcept {
    // The value as stored: a C caller may hand over any integer, and a
    // tenvik_error outside the enumeration's range is not to be loaded.
    std::underlying_type_t<tenvik_error> value;
    static_assert(sizeof value == sizeof error);
    std::memcpy(&value, &error, sizeof value);
    return tenvik::error_text(static_cast<std::size_t>(value));
}

size_t tenvik_compress_bound(size_t src_size) noexcept { return tenvik::compress_bound(src_size); }

size_t tenvik_encoder_init(tenvik_encoder* encoder) noexcept {
    if (!tenvik::can_hold<EncoderState>(encoder)) return error_code(TENVIK_ERROR_BAD_STATE);
    new (tenvik::bytes_of(encoder)) EncoderState();
    return 0;
}

size_t tenvik_encode(tenvik_encoder* encoder, tenvik_out_buffer* output,
                     tenvik_in_buffer* input) noexcept {
    EncoderState* const s = tenvik::state_for_change<EncoderState>(encoder);
    if (s == nullptr) return error_code(TENVIK_ERROR_BAD_STATE);
    if (s->end_called) return error_code(TENVIK_ERROR_ENCODE_AFTER_END);
    if (!sound(output) || !sound(input)) return error_code(TENVIK_ERROR_BAD_BUFFER);
    s->encode(*output, *input);
    return 0;
}

size_t tenvik_encode_end(tenvik_encoder* encoder, tenvik_out_buffer* output) noexcept {
    EncoderState* const s = tenvik::state_for_change<EncoderState>(encoder);
    if (s == nullptr) return error_code(TENVIK_ERROR_BAD_STATE);
    if (!sound(output)) return error_code(TENVIK_ERROR_BAD_BUFFER);
    return s->end(*output);
}

unsigned tenvik_encoder_ended(const tenvik_encoder* encoder) noexcept {
    const EncoderState* const s = tenvik::state_for_query<EncoderState>(encoder);
    return s != nullptr && tenvik::flag_set(s->ending) && s->kept_from == s->kept_to ? 1 : 0;
}

size_t tenvik_decoder_init(tenvik_decoder* decoder) noexcept {
    if (!tenvik::can_hold<DecoderState>(decoder)) return error_code(TENVIK_ERROR_BAD_STATE);
    new (tenvik::bytes_of(decoder)) DecoderState();
    return 0;
}

size_t tenvik_decode(tenvik_decoder* decoder, tenvik_out_buffer* output, tenvik_in_buffer* input,
                     int input_ended) noexcept {
    DecoderState* const s = tenvik::state_for_change<DecoderState>(decoder);
    if (s == nullptr) return error_code(TENVIK_ERROR_BAD_STATE);
    if (!sound(output) || !sound(input)) return error_code(TENVIK_ERROR_BAD_BUFFER);
    s->decode(*output, *input, input_ended != 0);
    return s->core.ended ? 0 : 1;
}

unsigned tenvik_decoder_finished(const tenvik_decoder* decoder) noexcept {
    // A byte decoded ahead is decoded before the end flag, never after it.
    const DecoderState* const s = tenvik::state_for_query<DecoderState>(decoder);
    return s != nullptr && tenvik::flag_set(s->core.ended) ? 1 : 0;
}

uint64_t tenvik_decoder_stream_bytes_used(const tenvik_decoder* decoder) noexcept {
    const DecoderState* const s = tenvik::state_for_query<DecoderState>(decoder);
    if (s == nullptr) return 0;
    // Decoding a stream of N bytes reads its N bytes and three positions past
    // them, so the stream that decoding followed is three shorter than what
    // it read, whatever the input: the zeros past its end, or bytes that
    // follow it.  When the input ran out first, it is all of the input.
    const std::uint64_t past = tenvik::whole_stream_reads_past_end;
    return s->reads < past ? 0 : tenvik::smaller(s->reads - past, s->taken);
}

tenvik_stream_end tenvik_decoder_stream_end(const tenvik_decoder* decoder) noexcept {
    // Finished exactly when tenvik_decoder_finished() says so.
    const DecoderState* const s = tenvik::state_for_query<DecoderState>(decoder);
    if (s == nullptr || !tenvik::flag_set(s->core.ended)) return TENVIK_STREAM_UNFINISHED;
    return static_cast<tenvik_stream_end>(tenvik::stream_end(s->reads_past_end));
}

// The one-shot calls code on a state of their own, set up here: they check
// the caller's buffers once and leave the state unchecked.

size_t tenvik_compress(void* dst, size_t dst_capacity, const void* src, size_t src_size) noexcept {
    if (!sound(dst, dst_capacity) || !sound(src, src_size))
        return error_code(TENVIK_ERROR_BAD_BUFFER);
    EncoderState s;
    tenvik_out_buffer out{dst, dst_capacity, 0};
    tenvik_in_buffer in{src, src_size, 0};
    s.encode(out, in);
    if (in.pos != in.size || s.end(out) != 0) return error_code(TENVIK_ERROR_DST_TOO_SMALL);
    return out.pos;
}

size_t tenvik_decompress_with_end(void* dst, size_t dst_capacity, const void* src,
                                  size_t src_size, tenvik_stream_end* end) noexcept {
    if (!sound(dst, dst_capacity) || !sound(src, src_size))
        return error_code(TENVIK_ERROR_BAD_BUFFER);
    DecoderState s;
    tenvik_out_buffer out{dst, dst_capacity, 0};
    tenvik_in_buffer in{src, src_size, 0};
    // With the whole input at hand, a call stops only at the end of the data
    // or with the room used up.  A call with no room then decodes one byte
    // ahead: the stream either ends there or holds more than fits.
    s.decode(out, in, true);
    if (!s.core.ended) s.decode(out, in, true);
    if (!s.core.ended) return error_code(TENVIK_ERROR_DST_TOO_SMALL);
    if (end != nullptr) *end = tenvik::stream_end(s.reads_past_end);
    return out.pos;
}

size_t tenvik_decompress(void* dst, size_t dst_capacity, const void* src,
                         size_t src_size) noexcept {
    tenvik_stream_end end = TENVIK_STREAM_WHOLE;
    const size_t restored = tenvik_decompress_with_end(dst, dst_capacity, src, src_size, &end);
    if (tenvik::is_error(restored)) return restored;
    switch (end) {
    case TENVIK_STREAM_PAST_END: return error_code(TENVIK_ERROR_STREAM_PAST_END);
    case TENVIK_STREAM_BEFORE_END: return error_code(TENVIK_ERROR_STREAM_BEFORE_END);
    default: return restored;
    }
}

}  // extern "C"

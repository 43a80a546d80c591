// SPDX-License-Identifier: MIT
//
// Damaged states: the input scripts an encoder or a decoder through a few
// calls on data of its own, then changes a few bytes of the live state, as a
// caller's stray write would, and goes on as the documented loops do.  Every
// call must refuse the state (TENVIK_ERROR_BAD_STATE, changing nothing) or
// keep to the buffers it was given, with the end's count no more than one
// byte's worth and the loops coming to their end; the decoder may instead
// wait for input that a damaged count says is still to come.  The state and
// the buffers are heap blocks of their exact size, so that the sanitizers
// see any access outside them.  Every result, and values near the error
// codes and beyond, are also read by both error calls, which must agree for
// any value (UndefinedBehaviorSanitizer: without loading an enum out of
// its range).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tenvik/tenvik.h"

namespace {

constexpr std::size_t bad_state = std::size_t{0} - TENVIK_ERROR_BAD_STATE;
constexpr std::size_t most_waiting = 36 + 1;

void require(bool condition) {
    if (!condition) std::abort();
}

// A buffer that is a heap block of exactly its size.
struct Exact {
    std::unique_ptr<std::uint8_t[]> block;
    std::size_t size;
    explicit Exact(std::size_t n) : block(n ? new std::uint8_t[n] : nullptr), size(n) {}
};

// Piece sizes from the input while it lasts, then a fixed one; now and
// then a long one, which takes the decoder's way for long runs.
std::size_t piece(FuzzedDataProvider& in, std::size_t most) {
    const std::size_t n = in.remaining_bytes() ? in.ConsumeIntegralInRange<std::size_t>(0, 100) : 17;
    const std::size_t size = n <= 80 ? n : 256 + 16 * (n - 80);
    return size < most ? size : most;
}

template <class State>
void damage(FuzzedDataProvider& in, State* state) {
    auto* bytes = reinterpret_cast<unsigned char*>(state);
    for (int n = in.ConsumeIntegralInRange(1, 4); n > 0; --n) {
        const auto offset = in.ConsumeIntegralInRange<std::size_t>(0, sizeof(State) - 1);
        bytes[offset] = in.ConsumeIntegral<std::uint8_t>();
    }
}

// The text of a result by both calls: the same, whatever the value.
void texts_agree(std::size_t r) {
    const char* name = tenvik_error_name(r);
    require(name != nullptr && std::strcmp(name, tenvik_error_string(tenvik_get_error(r))) == 0);
    require(tenvik_is_error(r) || std::strcmp(name, "no error") == 0);
}

// Runs one call on `state`; on a refusal, checks that nothing changed.
template <class State, class Call>
std::size_t checked(State* state, Call call) {
    const State before = *state;
    const std::size_t r = call();
    if (r == bad_state) require(std::memcmp(&before, state, sizeof before) == 0);
    texts_agree(r);
    return r;
}

void encoder(FuzzedDataProvider& in) {
    const std::vector<std::uint8_t> data =
        in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 400));
    auto state = std::make_unique<tenvik_encoder>();
    require(tenvik_encoder_init(state.get()) == 0);
    std::size_t taken = 0;
    bool end_called = false;
    // Before the damage: a few calls, sound ones, to reach some place.
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        Exact room(piece(in, 80));
        tenvik_out_buffer out{room.block.get(), room.size, 0};
        if (in.ConsumeBool()) {
            (void)tenvik_encode_end(state.get(), &out);
            end_called = true;
        } else if (!end_called) {
            tenvik_in_buffer give{data.data() + taken, piece(in, data.size() - taken), 0};
            require(tenvik_encode(state.get(), &out, &give) == 0);
            taken += give.pos;
        }
    }
    damage(in, state.get());
    // The documented loop from there.
    for (int calls = 0; taken < data.size(); ++calls) {
        Exact piece_in(piece(in, data.size() - taken));
        if (piece_in.size) std::memcpy(piece_in.block.get(), data.data() + taken, piece_in.size);
        Exact room(piece(in, 80));
        tenvik_in_buffer give{piece_in.block.get(), piece_in.size, 0};
        tenvik_out_buffer out{room.block.get(), room.size, 0};
        const std::size_t r =
            checked(state.get(), [&] { return tenvik_encode(state.get(), &out, &give); });
        if (r == bad_state) return;
        if (tenvik_get_error(r) == TENVIK_ERROR_ENCODE_AFTER_END) break;
        require(r == 0 && give.pos <= give.size && out.pos <= out.size && calls < 100000);
        taken += give.pos;
    }
    for (int calls = 0;; ++calls) {
        Exact room(1 + piece(in, 80));
        tenvik_out_buffer out{room.block.get(), room.size, 0};
        const std::size_t r =
            checked(state.get(), [&] { return tenvik_encode_end(state.get(), &out); });
        if (r == bad_state) return;
        require(r <= most_waiting && out.pos <= out.size && calls < 100);
        if (r == 0) break;
    }
    require(tenvik_encoder_ended(state.get()) == 1);
}

void decoder(FuzzedDataProvider& in) {
    const std::vector<std::uint8_t> stream =
        in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 400));
    auto state = std::make_unique<tenvik_decoder>();
    require(tenvik_decoder_init(state.get()) == 0);
    std::size_t taken = 0;
    bool said_end = false;
    for (int n = in.ConsumeIntegralInRange(0, 6); n > 0; --n) {
        Exact room(piece(in, 80));
        tenvik_in_buffer give{stream.data() + taken, piece(in, stream.size() - taken), 0};
        tenvik_out_buffer out{room.block.get(), room.size, 0};
        const bool ended = give.size == stream.size() - taken && in.ConsumeBool();
        said_end = said_end || ended;
        require(!tenvik_is_error(tenvik_decode(state.get(), &out, &give, ended)));
        taken += give.pos;
    }
    damage(in, state.get());
    (void)tenvik_decoder_finished(state.get());
    (void)tenvik_decoder_stream_end(state.get());
    (void)tenvik_decoder_stream_bytes_used(state.get());
    // Well under 100 restored bytes per compressed byte, whatever the counts.
    const std::size_t most_out = 100 * (stream.size() + 8);
    std::size_t restored = 0;
    for (int idle = 0;;) {
        const std::size_t rest = stream.size() - taken;
        Exact piece_in(piece(in, rest));
        if (piece_in.size) std::memcpy(piece_in.block.get(), stream.data() + taken, piece_in.size);
        Exact room(1 + piece(in, 80));
        const bool reaches_end = piece_in.size == rest;
        said_end = said_end || reaches_end;
        tenvik_in_buffer give{piece_in.block.get(), piece_in.size, 0};
        tenvik_out_buffer out{room.block.get(), room.size, 0};
        const std::size_t r = checked(state.get(), [&] {
            return tenvik_decode(state.get(), &out, &give, reaches_end || said_end);
        });
        if (r == bad_state) return;
        require((r == 0 || r == 1) && give.pos <= give.size && out.pos <= out.size);
        taken += give.pos;
        restored += out.pos;
        if (r == 0) break;
        idle = reaches_end && give.pos == 0 && out.pos == 0 ? idle + 1 : 0;
        if (idle == 3) return;  // waits for input that the damage says is to come
        require(restored <= most_out);
    }
    require(tenvik_decoder_finished(state.get()) == 1);
    require(tenvik_decoder_stream_end(state.get()) != TENVIK_STREAM_UNFINISHED);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    texts_agree(std::size_t{0} - in.ConsumeIntegralInRange<std::size_t>(0, 70));
    texts_agree(in.ConsumeIntegral<std::size_t>());
    if (in.ConsumeBool())
        encoder(in);
    else
        decoder(in);
    return 0;
}

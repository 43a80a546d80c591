// SPDX-License-Identifier: MIT
//
// States that the caller's own bugs have damaged.  A live encoder or decoder,
// stopped in one of the places a stream passes through, gets one of its bytes
// changed, at every offset and to several values, and then the caller goes
// on as documented.  Each call must either refuse the state
// (TENVIK_ERROR_BAD_STATE, having changed nothing) or behave as a call on
// some sound state does: positions inside the buffers, the end's count no
// more than one byte's worth, a loop that comes to its end (or, for the
// decoder, waits for input that a damaged count says is still to come).
// Never a fault: the state and every buffer are heap blocks of their exact
// size, so that under AddressSanitizer a read or write outside them stops
// the test, and an abort or a hang fails it anywhere.
//
// The model's probability cells are the one part of a state that is not
// checked but made harmless where it is read: a damaged cell codes wrongly
// and is never refused.  The last tests damage every cell at once, to the
// values that would break the coder's arithmetic if they were used as
// they are.
#include <cstring>
#include <memory>

#include "library_support.hpp"

namespace {

using namespace library_test;

constexpr std::size_t bad_state = std::size_t{0} - TENVIK_ERROR_BAD_STATE;
// The most that tenvik_encode_end() can still have waiting: the bytes kept
// from one input byte, and the closing byte.
constexpr std::size_t most_waiting = 36 + 1;

// A damaged copy of a state: byte `offset` of `live` changed by `change`.
struct Damage {
    std::size_t offset;
    int change;  // 0..255: XOR with it; 256: set to 0; 257: set to FF
};

const int changes[] = {0x01, 0x80, 0xFF, 256, 257};

unsigned char damaged_byte(unsigned char byte, int change) {
    if (change == 256) return 0x00;
    if (change == 257) return 0xFF;
    return static_cast<unsigned char>(byte ^ change);
}

// What became of one damaged state.
enum class Outcome { refused, same, different, waits };

struct Tally {
    std::size_t count[4] = {};
    void add(Outcome o) { ++count[static_cast<int>(o)]; }
    std::string text() const {
        return std::to_string(count[0]) + " refused, " + std::to_string(count[1]) +
               " as undamaged, " + std::to_string(count[2]) + " coded otherwise, " +
               std::to_string(count[3]) + " waiting for input";
    }
};

// Random pieces, the same sequence for every damaged copy of one state, so
// that an undamaged byte gives exactly the undamaged output.
struct Pieces {
    std::mt19937_64 rng;
    explicit Pieces(std::uint64_t seed) : rng(seed) {}
    std::size_t next(std::size_t most) {
        switch (rng() % 4) {
        case 0: return std::min<std::size_t>(1, most);
        case 1: return std::min<std::size_t>(rng() % 8, most);
        case 2: return std::min<std::size_t>(30 + rng() % 10, most);
        default: return std::min<std::size_t>(rng() % 200, most);
        }
    }
};

// A buffer that is a heap block of exactly its size (none for size 0).
struct Exact {
    std::unique_ptr<std::uint8_t[]> block;
    std::size_t size;
    explicit Exact(std::size_t n) : block(n ? new std::uint8_t[n] : nullptr), size(n) {}
};

// The model's probability cells in a state: the 16-bit words of a state just
// set up that hold a fresh cell's value, one half (2048), wherever the
// state keeps them (the test's one assumption about the layout: 512 such
// words, and no others).
template <class State>
std::vector<std::size_t> cell_offsets(const State& fresh) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&fresh);
    std::vector<std::size_t> cells;
    for (std::size_t at = 0; at + 2 <= sizeof fresh; at += 2) {
        std::uint16_t word;
        std::memcpy(&word, bytes + at, 2);
        if (word == 2048) cells.push_back(at);
    }
    return cells.size() == 512 ? cells : std::vector<std::size_t>{};
}

bool in_cell(const std::vector<std::size_t>& cells, std::size_t offset) {
    return std::binary_search(cells.begin(), cells.end(), offset & ~std::size_t{1});
}

// (Zeroed first: the storage past the state itself is not written by init.)
std::vector<std::size_t> decoder_cells() {
    tenvik_decoder d{};
    EXPECT_EQ(tenvik_decoder_init(&d), 0u);
    return cell_offsets(d);
}

std::vector<std::size_t> encoder_cells() {
    tenvik_encoder e{};
    EXPECT_EQ(tenvik_encoder_init(&e), 0u);
    return cell_offsets(e);
}

// ---- The encoder ----------------------------------------------------------------

struct EncoderRun {
    Bytes out;
    bool refused = false;
};

// Goes on from `encoder` as the documented loop does: the rest of `data`
// from `taken`, then the end, in pieces.
EncoderRun finish_encoding(tenvik_encoder* encoder, const Bytes& data, std::size_t taken,
                           std::uint64_t seed) {
    EncoderRun run;
    Pieces pieces(seed);
    const auto refuse = [&](const tenvik_encoder& before) {
        EXPECT_EQ(std::memcmp(&before, encoder, sizeof before), 0) << "a refusal changed the state";
        run.refused = true;
    };
    for (int calls = 0; taken < data.size(); ++calls) {
        Exact in_block(pieces.next(data.size() - taken));
        if (in_block.size) std::memcpy(in_block.block.get(), data.data() + taken, in_block.size);
        Exact out_block(pieces.next(SIZE_MAX));
        tenvik_in_buffer in{in_block.block.get(), in_block.size, 0};
        tenvik_out_buffer out{out_block.block.get(), out_block.size, 0};
        const tenvik_encoder before = *encoder;
        const std::size_t r = tenvik_encode(encoder, &out, &in);
        if (r == bad_state) {
            refuse(before);
            EXPECT_EQ(in.pos, 0u);
            EXPECT_EQ(out.pos, 0u);
            return run;
        }
        // A damaged flag may say that the end has been called for.
        if (tenvik_get_error(r) == TENVIK_ERROR_ENCODE_AFTER_END) break;
        EXPECT_EQ(r, 0u) << tenvik_error_name(r);
        EXPECT_LE(in.pos, in.size);
        EXPECT_LE(out.pos, out.size);
        taken += in.pos;
        run.out.insert(run.out.end(), out_block.block.get(), out_block.block.get() + out.pos);
        if (calls > 100000) {
            ADD_FAILURE() << "the encoder does not take its input";
            return run;
        }
    }
    for (int calls = 0;; ++calls) {
        Exact out_block(1 + pieces.next(SIZE_MAX));
        tenvik_out_buffer out{out_block.block.get(), out_block.size, 0};
        const tenvik_encoder before = *encoder;
        const std::size_t r = tenvik_encode_end(encoder, &out);
        if (r == bad_state) {
            refuse(before);
            EXPECT_EQ(out.pos, 0u);
            return run;
        }
        // A count, and never more than one byte's worth: the documented
        // loop ends.
        EXPECT_LE(r, most_waiting);
        EXPECT_LE(out.pos, out.size);
        run.out.insert(run.out.end(), out_block.block.get(), out_block.block.get() + out.pos);
        if (r == 0) break;
        if (r > most_waiting || calls > 100) {
            ADD_FAILURE() << "tenvik_encode_end does not come to its end: " << r;
            return run;
        }
    }
    EXPECT_TRUE(tenvik_encoder_ended(encoder));
    return run;
}

// Places an encoder stops in, reached from a fresh one by a few calls:
// what it was given and what came out.
struct EncoderPhase {
    const char* name;
    std::unique_ptr<tenvik_encoder> state;
    std::size_t taken = 0;
    Bytes out;
    bool end_called = false;  // then the stream is that of the bytes taken before
};

std::vector<EncoderPhase> encoder_phases(const Bytes& data) {
    std::vector<EncoderPhase> phases;
    const auto add = [&](const char* name, std::size_t give, std::size_t room, bool end,
                         bool to_the_end) {
        EncoderPhase p{name, std::make_unique<tenvik_encoder>(), 0, {}, end};
        EXPECT_EQ(tenvik_encoder_init(p.state.get()), 0u);
        Bytes room_bytes(std::max<std::size_t>(room, 1));
        tenvik_in_buffer in{data.data(), give, 0};
        tenvik_out_buffer out{room_bytes.data(), room, 0};
        EXPECT_EQ(tenvik_encode(p.state.get(), &out, &in), 0u);
        p.taken = in.pos;
        if (end) {
            while (tenvik_encode_end(p.state.get(), &out) != 0 && to_the_end) {
                p.out.insert(p.out.end(), room_bytes.begin(), room_bytes.begin() + out.pos);
                out.pos = 0;
            }
        }
        p.out.insert(p.out.end(), room_bytes.begin(), room_bytes.begin() + out.pos);
        phases.push_back(std::move(p));
    };
    add("fresh", 0, 0, false, false);
    add("coding, with bytes kept for want of room", 60, 5, false, false);
    add("coding, between bytes", 40, 4000, false, false);
    add("end called, bytes still waiting", 60, 3, true, false);
    add("ended", data.size(), 4000, true, true);
    return phases;
}

TEST(LibraryDamagedState, EncoderRefusesOrStaysInBounds) {
    SCOPED_TRACE(seed_note());
    std::mt19937_64 rng(run_seed());
    Bytes data(300);
    for (auto& b : data) b = static_cast<std::uint8_t>("a damaged state "[rng() % 16]);
    for (EncoderPhase& phase : encoder_phases(data)) {
        SCOPED_TRACE(phase.name);
        const Bytes expected = reference_compress(
            phase.end_called ? Bytes(data.begin(), data.begin() + static_cast<long>(phase.taken))
                             : data);
        const std::uint64_t seed = rng();
        // Undamaged, the state goes on to the reference stream.
        auto copy = std::make_unique<tenvik_encoder>(*phase.state);
        EncoderRun undamaged = finish_encoding(copy.get(), data, phase.taken, seed);
        undamaged.out.insert(undamaged.out.begin(), phase.out.begin(), phase.out.end());
        ASSERT_EQ(undamaged.out, expected);
        Tally tally;
        for (std::size_t offset = 0; offset < sizeof(tenvik_encoder); ++offset) {
            for (const int change : changes) {
                auto damaged = std::make_unique<tenvik_encoder>(*phase.state);
                auto* bytes = reinterpret_cast<unsigned char*>(damaged.get());
                const unsigned char was = bytes[offset];
                bytes[offset] = damaged_byte(was, change);
                if (bytes[offset] == was) continue;
                SCOPED_TRACE(::testing::Message() << "byte " << offset << " changed from "
                                                  << int{was} << " to " << int{bytes[offset]});
                const EncoderRun run = finish_encoding(damaged.get(), data, phase.taken, seed);
                if (HasFailure()) return;
                Bytes whole = phase.out;
                whole.insert(whole.end(), run.out.begin(), run.out.end());
                tally.add(run.refused         ? Outcome::refused
                          : whole == expected ? Outcome::same
                                              : Outcome::different);
            }
            // The mark that init writes: never taken once changed.
            if (offset < 4 && tally.count[1] + tally.count[2] != 0)
                FAIL() << "a state with a changed mark was used";
        }
        std::printf("encoder, %s: %s\n", phase.name, tally.text().c_str());
        // The mark, the interval's bounds, the counts of the kept bytes and
        // the flags are checked: every change of most of their bytes is
        // refused: about 110 of the changes, and about 80 where a count is
        // of 32 bits, so that the counts have fewer bytes to change.
        EXPECT_GE(tally.count[0], sizeof(std::size_t) >= 8 ? 100u : 70u) << tally.text();
    }
}

// ---- The decoder ----------------------------------------------------------------

struct DecoderRun {
    Bytes out;
    bool refused = false;
    bool waits = false;
    bool restores_on = false;  // past what a sound model makes of the input
};

// Goes on from `decoder` as the documented loop does, with the rest of
// `stream` from `taken`: the end of the input said once a call's input
// reaches it, and said or not at random after that.
//
// However damaged the counts, the bytes restored are bounded by what the
// model can make of the input: well under 100 per compressed byte, as no
// cell of a sound model is nearer to 0 or 4096 than 31.  A damaged cell can
// be (`cells_damaged`): then no bit need cost any input, and the decoder may
// restore on and on, one room after another, each call within its room;
// the run stops there.
DecoderRun finish_decoding(tenvik_decoder* decoder, const Bytes& stream, std::size_t taken,
                           bool said_end, std::uint64_t seed, bool cells_damaged = false) {
    DecoderRun run;
    Pieces pieces(seed);
    const std::size_t most_out = 100 * (stream.size() + 8);
    int idle_calls = 0;
    for (int calls = 0;; ++calls) {
        const std::size_t rest = stream.size() - taken;
        Exact in_block(pieces.next(rest));
        if (in_block.size) std::memcpy(in_block.block.get(), stream.data() + taken, in_block.size);
        Exact out_block(1 + pieces.next(SIZE_MAX));
        const bool reaches_end = in_block.size == rest;
        said_end = said_end || reaches_end;
        const bool says_end = reaches_end || (said_end && pieces.rng() % 2 == 0);
        tenvik_in_buffer in{in_block.block.get(), in_block.size, 0};
        tenvik_out_buffer out{out_block.block.get(), out_block.size, 0};
        const tenvik_decoder before = *decoder;
        const std::size_t r = tenvik_decode(decoder, &out, &in, says_end ? 1 : 0);
        if (r == bad_state) {
            EXPECT_EQ(std::memcmp(&before, decoder, sizeof before), 0)
                << "a refusal changed the state";
            EXPECT_EQ(in.pos, 0u);
            EXPECT_EQ(out.pos, 0u);
            run.refused = true;
            return run;
        }
        EXPECT_TRUE(r == 0 || r == 1) << r;
        EXPECT_LE(in.pos, in.size);
        EXPECT_LE(out.pos, out.size);
        taken += in.pos;
        run.out.insert(run.out.end(), out_block.block.get(), out_block.block.get() + out.pos);
        if (r == 0) break;
        // Given all the input there is, and room, a decoder that neither
        // takes nor writes waits for more: a damaged count of the input's
        // end can say that more is to come.
        idle_calls = reaches_end && in.pos == 0 && out.pos == 0 ? idle_calls + 1 : 0;
        if (idle_calls == 3) {
            run.waits = true;
            return run;
        }
        if (run.out.size() > most_out && cells_damaged) {
            run.restores_on = true;
            return run;
        }
        if (run.out.size() > most_out || calls > 1000000) {
            ADD_FAILURE() << "the decoder does not come to an end: " << run.out.size()
                          << " bytes restored";
            return run;
        }
    }
    EXPECT_TRUE(tenvik_decoder_finished(decoder));
    EXPECT_NE(tenvik_decoder_stream_end(decoder), TENVIK_STREAM_UNFINISHED);
    return run;
}

struct DecoderPhase {
    const char* name;
    std::unique_ptr<tenvik_decoder> state;
    std::size_t taken = 0;
    bool said_end = false;
    Bytes out;
};

std::vector<DecoderPhase> decoder_phases(const Bytes& stream) {
    std::vector<DecoderPhase> phases;
    // Each phase is the calls that reach it: (bytes given, room, the end said).
    struct Call {
        std::size_t give;
        std::size_t room;
        bool end;
    };
    const auto add = [&](const char* name, std::initializer_list<Call> calls) {
        DecoderPhase p{name, std::make_unique<tenvik_decoder>(), 0, false, {}};
        EXPECT_EQ(tenvik_decoder_init(p.state.get()), 0u);
        for (const Call& c : calls) {
            Bytes room(std::max<std::size_t>(c.room, 1));
            tenvik_in_buffer in{stream.data() + p.taken, std::min(c.give, stream.size() - p.taken),
                                0};
            tenvik_out_buffer out{room.data(), c.room, 0};
            EXPECT_FALSE(tenvik_is_error(tenvik_decode(p.state.get(), &out, &in, c.end ? 1 : 0)));
            p.taken += in.pos;
            p.said_end = p.said_end || c.end;
            p.out.insert(p.out.end(), room.begin(), room.begin() + out.pos);
        }
        phases.push_back(std::move(p));
    };
    add("fresh", {});
    add("reading its first bytes", {{2, 10, false}});
    add("holding a short piece", {{20, 100, false}});
    add("one byte decoded ahead", {{200, 0, false}});
    add("the end of the input fixed", {{stream.size(), 7, true}});
    add("finished", {{stream.size(), 100000, true}});
    return phases;
}

TEST(LibraryDamagedState, DecoderRefusesOrStaysInBounds) {
    SCOPED_TRACE(seed_note());
    std::mt19937_64 rng(run_seed() + 1);
    Bytes data(300);
    for (auto& b : data) b = static_cast<std::uint8_t>("restore "[rng() % 8]);
    const Bytes stream = reference_compress(data);
    const std::vector<std::size_t> cells = decoder_cells();
    for (DecoderPhase& phase : decoder_phases(stream)) {
        SCOPED_TRACE(phase.name);
        const std::uint64_t seed = rng();
        auto copy = std::make_unique<tenvik_decoder>(*phase.state);
        DecoderRun undamaged =
            finish_decoding(copy.get(), stream, phase.taken, phase.said_end, seed);
        undamaged.out.insert(undamaged.out.begin(), phase.out.begin(), phase.out.end());
        ASSERT_EQ(undamaged.out, data);
        Tally tally;
        for (std::size_t offset = 0; offset < sizeof(tenvik_decoder); ++offset) {
            for (const int change : changes) {
                auto damaged = std::make_unique<tenvik_decoder>(*phase.state);
                auto* bytes = reinterpret_cast<unsigned char*>(damaged.get());
                const unsigned char was = bytes[offset];
                bytes[offset] = damaged_byte(was, change);
                if (bytes[offset] == was) continue;
                SCOPED_TRACE(::testing::Message() << "byte " << offset << " changed from "
                                                  << int{was} << " to " << int{bytes[offset]});
                // The queries answer for it without a fault, too.
                (void)tenvik_decoder_finished(damaged.get());
                (void)tenvik_decoder_stream_end(damaged.get());
                (void)tenvik_decoder_stream_bytes_used(damaged.get());
                const DecoderRun run =
                    finish_decoding(damaged.get(), stream, phase.taken, phase.said_end, seed,
                                    cells.empty() || in_cell(cells, offset));
                if (HasFailure()) return;
                Bytes whole = phase.out;
                whole.insert(whole.end(), run.out.begin(), run.out.end());
                tally.add(run.refused     ? Outcome::refused
                          : run.waits     ? Outcome::waits
                          : whole == data ? Outcome::same
                                          : Outcome::different);
            }
            if (offset < 4 && tally.count[1] + tally.count[2] + tally.count[3] != 0)
                FAIL() << "a state with a changed mark was used";
        }
        std::printf("decoder, %s: %s\n", phase.name, tally.text().c_str());
        // The mark, the interval, the counts and the flags: about 240 to 300.
        EXPECT_GE(tally.count[0], 200u) << tally.text();
    }
}

// ---- Every cell of the model at once ----------------------------------------------

// Values that a cell cannot hold, each of which would put the split on or
// past the interval's top, or the adaptation's index past its table, if it
// were used as it is; and the two ends of what a 12-bit cell can hold.
const std::uint16_t foreign_cells[] = {0, 1, 4095, 4096, 4097, 0x8000, 0xF07F, 0xFFFF};

TEST(LibraryDamagedState, EveryCellOutOfRangeCodesWithinBounds) {
    SCOPED_TRACE(seed_note());
    std::mt19937_64 rng(run_seed() + 2);
    Bytes data(300);
    for (auto& b : data) b = static_cast<std::uint8_t>("every cell "[rng() % 11]);
    const Bytes stream = reference_compress(data);

    const std::vector<std::size_t> in_encoder = encoder_cells();
    const std::vector<std::size_t> in_decoder = decoder_cells();
    if (in_encoder.empty() || in_decoder.empty())
        GTEST_SKIP() << "SKIPPED: a state just set up does not hold 512 words of 2048 here";

    const auto set_cells = [&](unsigned char* bytes, const std::vector<std::size_t>& cells,
                               std::uint16_t value, bool mixed) {
        for (const std::size_t at : cells) {
            const std::uint16_t v = mixed ? foreign_cells[rng() % std::size(foreign_cells)] : value;
            std::memcpy(bytes + at, &v, 2);
        }
    };
    for (EncoderPhase& phase : encoder_phases(data)) {
        SCOPED_TRACE(phase.name);
        for (std::size_t k = 0; k <= std::size(foreign_cells); ++k) {
            const bool mixed = k == std::size(foreign_cells);
            SCOPED_TRACE(mixed ? std::string("mixed") : std::to_string(foreign_cells[k]));
            auto damaged = std::make_unique<tenvik_encoder>(*phase.state);
            set_cells(reinterpret_cast<unsigned char*>(damaged.get()), in_encoder,
                      mixed ? 0 : foreign_cells[k], mixed);
            const EncoderRun run = finish_encoding(damaged.get(), data, phase.taken, rng());
            if (HasFailure()) return;
            EXPECT_FALSE(run.refused) << "cells are made harmless, not refused";
        }
    }
    // Besides the documented loop's random pieces, long pieces with room
    // for a long run, which the coders code without reading each cell
    // through its mask, having masked them all first.
    Bytes long_data(3000);
    for (auto& b : long_data) b = static_cast<std::uint8_t>("every cell "[rng() % 11]);
    const Bytes long_stream = reference_compress(long_data);
    ASSERT_GT(long_stream.size(), 600u);
    for (std::size_t k = 0; k <= std::size(foreign_cells); ++k) {
        const bool mixed = k == std::size(foreign_cells);
        SCOPED_TRACE(mixed ? std::string("an encoder's long run, mixed")
                           : "an encoder's long run, " + std::to_string(foreign_cells[k]));
        auto damaged = std::make_unique<tenvik_encoder>();
        ASSERT_EQ(tenvik_encoder_init(damaged.get()), 0u);
        set_cells(reinterpret_cast<unsigned char*>(damaged.get()), in_encoder,
                  mixed ? 0 : foreign_cells[k], mixed);
        Exact input(long_data.size());
        std::memcpy(input.block.get(), long_data.data(), input.size);
        // Room for 40 bytes a byte, more than the 36 that any byte codes
        // to, damaged cells or not: the whole input fits.
        Exact room(40 * long_data.size());
        tenvik_in_buffer in{input.block.get(), input.size, 0};
        tenvik_out_buffer out{room.block.get(), room.size, 0};
        ASSERT_EQ(tenvik_encode(damaged.get(), &out, &in), 0u);
        EXPECT_EQ(in.pos, in.size);
        ASSERT_LE(out.pos, out.size);
        ASSERT_LE(tenvik_encode_end(damaged.get(), &out), most_waiting);
        ASSERT_LE(out.pos, out.size);
    }
    for (std::size_t k = 0; k <= std::size(foreign_cells); ++k) {
        const bool mixed = k == std::size(foreign_cells);
        SCOPED_TRACE(mixed ? std::string("a long run, mixed")
                           : "a long run, " + std::to_string(foreign_cells[k]));
        auto damaged = std::make_unique<tenvik_decoder>();
        ASSERT_EQ(tenvik_decoder_init(damaged.get()), 0u);
        Exact first(8);
        std::memcpy(first.block.get(), long_stream.data(), first.size);
        tenvik_in_buffer in{first.block.get(), first.size, 0};
        Exact room(1000);
        tenvik_out_buffer out{room.block.get(), room.size, 0};
        ASSERT_EQ(tenvik_decode(damaged.get(), &out, &in, 0), 1u);
        set_cells(reinterpret_cast<unsigned char*>(damaged.get()), in_decoder,
                  mixed ? 0 : foreign_cells[k], mixed);
        Exact rest(long_stream.size() - in.pos);
        std::memcpy(rest.block.get(), long_stream.data() + in.pos, rest.size);
        tenvik_in_buffer more{rest.block.get(), rest.size, 0};
        std::size_t restored = 0;
        for (int calls = 0; calls < 200; ++calls) {
            Exact space(1000);
            tenvik_out_buffer o{space.block.get(), space.size, 0};
            const std::size_t r = tenvik_decode(damaged.get(), &o, &more, 1);
            ASSERT_TRUE(r == 0 || r == 1) << r;
            ASSERT_LE(more.pos, more.size);
            ASSERT_LE(o.pos, o.size);
            restored += o.pos;
            if (r == 0) break;
        }
        // Cells that make the end flag all but certain end it at once; cells
        // that make every bit free restore on and on, a room at a time.
        EXPECT_LE(restored, 200u * 1000u);
    }
    for (DecoderPhase& phase : decoder_phases(stream)) {
        SCOPED_TRACE(phase.name);
        for (std::size_t k = 0; k <= std::size(foreign_cells); ++k) {
            const bool mixed = k == std::size(foreign_cells);
            SCOPED_TRACE(mixed ? std::string("mixed") : std::to_string(foreign_cells[k]));
            auto damaged = std::make_unique<tenvik_decoder>(*phase.state);
            set_cells(reinterpret_cast<unsigned char*>(damaged.get()), in_decoder,
                      mixed ? 0 : foreign_cells[k], mixed);
            const DecoderRun run =
                finish_decoding(damaged.get(), stream, phase.taken, phase.said_end, rng(), true);
            if (HasFailure()) return;
            EXPECT_FALSE(run.refused) << "cells are made harmless, not refused";
        }
    }
}

}  // namespace

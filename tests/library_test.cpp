// SPDX-License-Identifier: MIT
//
// The library interface, C and C++: the one-shot calls give exactly the bytes
// of the command line (the reference coder's), the streaming coders give the
// same bytes however the caller cuts its buffers, down to one byte, with the
// decoder's count of the stream it followed equal to an independent count
// and its verdict on the end of the input the one that the reference's plain
// count of reads gives; the limits
// (the bound, a destination one byte short, a maximum output size) hold
// exactly; and every misuse has its documented result.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "reference/memory_file.hpp"
#include "reference/reference_coder.hpp"
#include "sample_data.hpp"
#include "tenvik/tenvik.h"
#include "tenvik/tenvik.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using tenvik::StreamEnd;

std::mt19937 rng(4242);

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes reference(void (*routine)(FILE*, FILE*), const Bytes& input, long* consumed = nullptr) {
    const test_io::Run r = test_io::run_reference(routine, input.data(), input.size());
    if (consumed) *consumed = r.consumed;
    return bytes(r.output);
}

// What the reference restores from `stream`, and its verdict from the plain
// count of its reads.
struct Expected {
    Bytes restored;
    long consumed;
    StreamEnd end;
};

// The length of the stream that decoding `stream` followed, counted
// independently of the decoder: decoding makes the decisions that coding its
// restored bytes makes, so it reads exactly the stream that the reference
// writes for them, and three past it; never more than the input holds.
std::uint64_t followed_length(const Bytes& stream, const Bytes& restored) {
    const std::size_t n = reference(reference::compress_file, restored).size();
    return std::min(n, stream.size());
}

Expected reference_decoding(const Bytes& stream) {
    const test_io::Run r =
        test_io::run_reference(reference::decompress_counting_reads, stream.data(), stream.size());
    return {bytes(r.output), r.consumed, *r.end};
}

Bytes random_bytes(std::size_t n) { return sample_data::random_bytes<Bytes>(rng, n); }
Bytes skewed_bytes(std::size_t n) { return sample_data::skewed_bytes<Bytes>(rng, n, 0.5); }

std::vector<Bytes> inputs() {
    Bytes text;
    while (text.size() < 50000) {
        const std::string line = "a library takes its input a buffer at a time\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    return {Bytes{}, bytes("abc"), Bytes(1, 0), text, random_bytes(20000), skewed_bytes(30000),
            Bytes(40000, 0)};
}

// Any bytes at all are a stream: sound, foreign, truncated or padded.
std::vector<Bytes> streams() {
    std::vector<Bytes> all;
    for (const Bytes& input : inputs()) {
        const Bytes packed = reference(reference::compress_file, input);
        all.push_back(packed);
        all.push_back(Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)));
        Bytes padded = packed;
        for (int i = 0; i < 50; ++i) padded.push_back(static_cast<std::uint8_t>(rng()));
        all.push_back(padded);
    }
    all.push_back(Bytes(100, 0xFF));
    all.push_back(random_bytes(3));
    all.push_back(random_bytes(5000));
    return all;
}

TEST(Library, OneShotCompressionIsTheCommandLines) {
    EXPECT_EQ(tenvik::compress({}), Bytes{0x7F});
    EXPECT_EQ(tenvik::compress(bytes("abc")), (Bytes{0xCF, 0x66, 0x40, 0x1F}));
    for (const Bytes& input : inputs()) {
        const Bytes expected = reference(reference::compress_file, input);
        EXPECT_EQ(tenvik::compress(input), expected) << input.size();
        Bytes c(tenvik_compress_bound(input.size()));
        const std::size_t n = tenvik_compress(c.data(), c.size(), input.data(), input.size());
        ASSERT_FALSE(tenvik_is_error(n)) << tenvik_error_name(n);
        c.resize(n);
        EXPECT_EQ(c, expected) << input.size();
    }
}

TEST(Library, OneShotDecompressionIsTheCommandLines) {
    EXPECT_EQ(tenvik::decompress(Bytes{0x7F}), Bytes{});
    // No bytes at all are no stream: they restore to nothing, cut short.
    EXPECT_EQ(tenvik::decompress({}, SIZE_MAX)->data, Bytes{});
    EXPECT_EQ(tenvik::decompress({}, SIZE_MAX)->end, StreamEnd::past_end);
    EXPECT_THROW((void)tenvik::decompress({}), tenvik::StreamError);
    EXPECT_EQ(tenvik::decompress(Bytes{0xFF, 0xBD}), Bytes{0});
    // The figures that the headers give for what a short input can restore
    // to: 100 bytes of FF, and 10^6 of them (not a MiB).
    EXPECT_EQ(tenvik::decompress(Bytes(100, 0xFF), SIZE_MAX)->data.size(), 6137u);
    EXPECT_EQ(tenvik::decompress(Bytes(1000000, 0xFF), SIZE_MAX)->data.size(), 81100029u);
    for (const Bytes& stream : streams()) {
        const Expected expected = reference_decoding(stream);
        if (expected.end == StreamEnd::whole) {
            EXPECT_EQ(tenvik::decompress(stream), expected.restored) << stream.size();
        } else {
            // Only the calls that return the verdict beside the bytes give
            // the bytes of an input that is not one whole stream.
            try {
                (void)tenvik::decompress(stream);
                ADD_FAILURE() << "no StreamError for " << stream.size() << " bytes";
            } catch (const tenvik::StreamError& e) {
                EXPECT_EQ(e.end(), expected.end) << stream.size();
            }
        }

        const std::optional<tenvik::Restored> bounded = tenvik::decompress(stream, SIZE_MAX);
        ASSERT_TRUE(bounded);
        EXPECT_EQ(bounded->data, expected.restored) << stream.size();
        EXPECT_EQ(bounded->end, expected.end) << stream.size();

        Bytes c(expected.restored.size());
        tenvik_stream_end end = TENVIK_STREAM_UNFINISHED;
        const std::size_t n =
            tenvik_decompress_with_end(c.data(), c.size(), stream.data(), stream.size(), &end);
        ASSERT_FALSE(tenvik_is_error(n)) << tenvik_error_name(n);
        EXPECT_EQ(n, c.size());
        EXPECT_EQ(c, expected.restored) << stream.size();
        EXPECT_EQ(static_cast<StreamEnd>(end), expected.end) << stream.size();
    }
}

// Every stream the encoder writes tests whole; cut or followed by more, it
// does not (zeros after a stream change nothing but the verdict).
TEST(Library, VerdictOnTheEndOfTheInput) {
    const struct {
        Bytes stream;
        StreamEnd end;
    } cases[] = {
        {{0x7F}, StreamEnd::whole},                          // the empty input
        {{0xFF, 0xBD}, StreamEnd::whole},                    // 00
        {{0xCF, 0x66, 0x40, 0x1F}, StreamEnd::whole},        // abc
        {{0xCF, 0x66, 0x40}, StreamEnd::past_end},           // abc, cut
        {{}, StreamEnd::past_end},                           // all four reads find the end
        {{0x7F, 0x00}, StreamEnd::before_end},               // two reads past the end, not three
        {{0x7F, 0x00, 0x00, 0x00}, StreamEnd::before_end},   // none past the end
        {Bytes(10, 0), StreamEnd::before_end},               // six bytes never read
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reference_decoding(c.stream).end, c.end) << ::testing::PrintToString(c.stream);
        EXPECT_EQ(tenvik::decompress(c.stream, SIZE_MAX)->end, c.end)
            << ::testing::PrintToString(c.stream);
    }
    for (const Bytes& input : inputs())
        EXPECT_EQ(tenvik::decompress(tenvik::compress(input), SIZE_MAX)->end, StreamEnd::whole)
            << input.size();
}

// ---- Streaming, in pieces -------------------------------------------------

Bytes encode_in_pieces(const Bytes& input, std::size_t in_piece, std::size_t out_piece) {
    tenvik::StreamEncoder encoder;
    Bytes packed;
    Bytes room(out_piece);
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t n = std::min(in_piece, input.size() - at);
        const tenvik::Progress p =
            encoder.encode(std::span(input).subspan(at, n), std::span(room));
        EXPECT_LE(p.consumed, n);
        EXPECT_LE(p.produced, room.size());
        EXPECT_TRUE(p.consumed > 0 || p.produced > 0) << "no progress";
        if (p.consumed == 0 && p.produced == 0) break;
        at += p.consumed;
        packed.insert(packed.end(), room.begin(), room.begin() + static_cast<long>(p.produced));
    }
    while (!encoder.ended()) {
        const tenvik::Progress p = encoder.end(std::span(room));
        EXPECT_EQ(p.consumed, 0u);
        packed.insert(packed.end(), room.begin(), room.begin() + static_cast<long>(p.produced));
    }
    EXPECT_EQ(encoder.end(std::span(room)).produced, 0u);  // ended stays ended
    return packed;
}

// The same through the C calls, with the buffers' pos advancing inside one
// buffer each, as a C caller's would.
Bytes c_encode_in_pieces(const Bytes& input, std::size_t in_piece, std::size_t out_piece) {
    tenvik_encoder encoder;
    tenvik_encoder_init(&encoder);
    Bytes packed(tenvik_compress_bound(input.size()));
    tenvik_in_buffer in{input.data(), 0, 0};
    tenvik_out_buffer out{packed.data(), 0, 0};
    while (in.pos < input.size()) {
        in.size = std::min(in.pos + in_piece, input.size());
        out.size = std::min(out.pos + out_piece, packed.size());
        const tenvik_in_buffer before = in;
        EXPECT_EQ(tenvik_encode(&encoder, &out, &in), 0u);
        EXPECT_TRUE(in.pos > before.pos || out.size == out.pos) << "no progress";
        if (in.pos == before.pos && out.pos == out.size && out.size == packed.size()) break;
    }
    for (;;) {
        out.size = std::min(out.pos + out_piece, packed.size());
        if (tenvik_encode_end(&encoder, &out) == 0) break;
    }
    EXPECT_TRUE(tenvik_encoder_ended(&encoder));
    packed.resize(out.pos);
    return packed;
}

const std::size_t pieces[] = {1, 2, 3, 35, 36, 37, 100, 65536};

TEST(Library, StreamingEncoderIgnoresHowBuffersAreCut) {
    for (const Bytes& input : inputs()) {
        const Bytes whole = tenvik::compress(input);
        for (std::size_t in_piece : pieces)
            for (std::size_t out_piece : pieces) {
                ASSERT_EQ(encode_in_pieces(input, in_piece, out_piece), whole)
                    << input.size() << " bytes in pieces of " << in_piece << " / " << out_piece;
                ASSERT_EQ(c_encode_in_pieces(input, in_piece, out_piece), whole)
                    << input.size() << " bytes in C pieces of " << in_piece << " / " << out_piece;
            }
    }
}

struct Decoded {
    Bytes out;
    std::uint64_t used;
    StreamEnd end;
};

Decoded decode_in_pieces(const Bytes& stream, std::size_t in_piece, std::size_t out_piece) {
    tenvik::StreamDecoder decoder;
    Decoded d{{}, 0, StreamEnd::whole};
    Bytes room(out_piece);
    std::size_t at = 0;
    for (int guard = 0; !decoder.finished(); ++guard) {
        EXPECT_FALSE(decoder.stream_end());
        const std::size_t n = std::min(in_piece, stream.size() - at);
        const bool last = at + n == stream.size();
        const tenvik::Progress p =
            decoder.decode(std::span(stream).subspan(at, n), last, std::span(room));
        at += p.consumed;
        d.out.insert(d.out.end(), room.begin(), room.begin() + static_cast<long>(p.produced));
        if (guard > 10000000) {
            ADD_FAILURE() << "the decoder does not come to an end";
            break;
        }
    }
    d.used = decoder.stream_bytes_used();
    d.end = decoder.stream_end().value_or(StreamEnd::whole);
    EXPECT_LE(d.used, at);
    return d;
}

Decoded c_decode_in_pieces(const Bytes& stream, std::size_t in_piece, std::size_t out_piece) {
    tenvik_decoder decoder;
    tenvik_decoder_init(&decoder);
    Bytes restored(1 << 20);
    tenvik_in_buffer in{stream.data(), 0, 0};
    tenvik_out_buffer out{restored.data(), 0, 0};
    for (int guard = 0;; ++guard) {
        EXPECT_EQ(tenvik_decoder_stream_end(&decoder), TENVIK_STREAM_UNFINISHED);
        in.size = std::min(in.pos + in_piece, stream.size());
        out.size = std::min(out.pos + out_piece, restored.size());
        if (tenvik_decode(&decoder, &out, &in, in.size == stream.size()) == 0) break;
        if (guard > 10000000) {
            ADD_FAILURE() << "the decoder does not come to an end";
            break;
        }
    }
    EXPECT_TRUE(tenvik_decoder_finished(&decoder));
    restored.resize(out.pos);
    return {restored, tenvik_decoder_stream_bytes_used(&decoder),
            static_cast<StreamEnd>(tenvik_decoder_stream_end(&decoder))};
}

TEST(Library, StreamingDecoderIgnoresHowBuffersAreCut) {
    for (const Bytes& stream : streams()) {
        const Expected expected = reference_decoding(stream);
        for (std::size_t in_piece : pieces)
            for (std::size_t out_piece : pieces) {
                for (const auto& [how, d] : {std::pair{"C++", decode_in_pieces(stream, in_piece, out_piece)},
                                             std::pair{"C", c_decode_in_pieces(stream, in_piece, out_piece)}}) {
                    const auto where = ::testing::Message()
                                       << how << ", " << stream.size() << " bytes in pieces of "
                                       << in_piece << " / " << out_piece;
                    ASSERT_EQ(d.out, expected.restored) << where;
                    ASSERT_EQ(d.used, followed_length(stream, expected.restored)) << where;
                    ASSERT_EQ(d.end, expected.end) << where;
                }
            }
    }
}

// Until it is told that the input has ended, the decoder does not read the
// zeros past the end: 7F alone is the empty stream, but 7F FF F8 01 holds FF.
TEST(Library, DecoderWaitsForTheEndOfTheInput) {
    tenvik::StreamDecoder decoder;
    std::uint8_t out[8];
    const std::uint8_t first[] = {0x7F};
    tenvik::Progress p = decoder.decode(first, false, out);
    EXPECT_EQ(p.consumed, 1u);
    EXPECT_EQ(p.produced, 0u);
    EXPECT_FALSE(decoder.finished());
    const std::uint8_t rest[] = {0xFF, 0xF8, 0x01};
    p = decoder.decode(rest, true, out);
    EXPECT_EQ(p.produced, 1u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_TRUE(decoder.finished());
    // No shift, so no read past the end: the encoder would have written FF
    // as the one byte 80, and that one byte is the stream decoding followed.
    EXPECT_EQ(decoder.stream_bytes_used(), 1u);
    EXPECT_EQ(decoder.stream_end(), StreamEnd::before_end);
    p = decoder.decode(rest, true, out);  // finished stays finished
    EXPECT_EQ(p.consumed, 0u);
    EXPECT_EQ(p.produced, 0u);

    tenvik::StreamDecoder alone;
    p = alone.decode(first, true, out);
    EXPECT_EQ(p.produced, 0u);
    EXPECT_TRUE(alone.finished());
    EXPECT_EQ(alone.stream_bytes_used(), 1u);
    EXPECT_EQ(alone.stream_end(), StreamEnd::whole);
}

// A decoder that meets the end flag inside the input it was given has found
// bytes after the stream, before it is told where the input ends.
// What the headers say a short piece needs: 40 bytes for the first restored
// byte of a stream (four that start the coder, and one byte's worst case of
// 36), and 36 for each byte after it.
TEST(Library, DecoderNeedsFortyBytesForTheFirstByteAndThirtySixAfter) {
    const Bytes data = random_bytes(2000);
    const Bytes stream = reference(reference::compress_file, data);
    ASSERT_GT(stream.size(), 200u);
    const auto restored_from = [&](std::size_t first, std::size_t then) {
        tenvik::StreamDecoder decoder;
        Bytes out(data.size());
        tenvik::Progress p = decoder.decode(tenvik::ConstBytes(stream.data(), first), false, out);
        std::size_t produced = p.produced;
        if (then != 0) {
            p = decoder.decode(tenvik::ConstBytes(stream.data() + first, then), false,
                               tenvik::MutableBytes(out.data() + produced, out.size() - produced));
            produced += p.produced;
        }
        return produced;
    };
    EXPECT_EQ(restored_from(35, 0), 0u);
    EXPECT_EQ(restored_from(39, 0), 0u);
    EXPECT_GE(restored_from(40, 0), 1u);
    // After a first byte, a piece of 36 more restores at least one more.
    for (std::size_t first = 40; first < 60; ++first) {
        const std::size_t before = restored_from(first, 0);
        EXPECT_GT(restored_from(first, 36), before) << first;
    }
}

TEST(Library, DecoderFinishedEarlyHasBytesAfterTheStream) {
    tenvik::StreamDecoder decoder;
    std::uint8_t out[8];
    // The empty stream, 7F, then enough bytes that the decoder need not wait
    // for more to restore a byte (it reads them as the three past the end).
    Bytes stream_and_more(40, 0);
    stream_and_more[0] = 0x7F;
    const tenvik::Progress p = decoder.decode(stream_and_more, false, out);
    EXPECT_TRUE(decoder.finished());
    EXPECT_EQ(p.produced, 0u);
    // The stream is the one byte 7F, whatever follows it.
    EXPECT_EQ(decoder.stream_bytes_used(), 1u);
    EXPECT_EQ(decoder.stream_end(), StreamEnd::before_end);
}

// ---- Limits -----------------------------------------------------------------

TEST(Library, CompressBound) {
    // 1 + 13 n + floor((n + 3) / 2)
    EXPECT_EQ(tenvik_compress_bound(0), 2u);
    EXPECT_EQ(tenvik_compress_bound(1), 16u);
    EXPECT_EQ(tenvik_compress_bound(2), 29u);
    EXPECT_EQ(tenvik_compress_bound(1000), 1u + 13000u + 501u);
    // The largest size with a bound, found by bisection, and the first
    // without: the bound of the largest comes within one step (13 or 14) of
    // the error codes, which start 64 below SIZE_MAX.
    std::size_t has = 0;
    std::size_t has_not = SIZE_MAX;
    while (has_not - has > 1) {
        const std::size_t mid = has + (has_not - has) / 2;
        (tenvik_is_error(tenvik_compress_bound(mid)) ? has_not : has) = mid;
    }
    const std::size_t first_error = SIZE_MAX - 63;
    EXPECT_LT(tenvik_compress_bound(has), first_error);
    EXPECT_GE(tenvik_compress_bound(has) + 14, first_error);
    EXPECT_EQ(tenvik_get_error(tenvik_compress_bound(has_not)), TENVIK_ERROR_SRC_TOO_LARGE);
    EXPECT_EQ(tenvik_get_error(tenvik_compress_bound(SIZE_MAX)), TENVIK_ERROR_SRC_TOO_LARGE);

    for (const Bytes& input : inputs())
        EXPECT_LE(tenvik::compress(input).size(), tenvik_compress_bound(input.size()));
}

// The room needed is enough, one byte less is an error, and nothing is
// written past the room given.
TEST(Library, DestinationOneByteShortIsAnError) {
    constexpr std::uint8_t guard = 0xA5;
    // `call(dst, room)` writes a result of `needed` bytes into dst.
    const auto rooms_around = [&](std::size_t needed, std::size_t size, auto call) {
        for (const std::size_t room : {needed, needed - 1}) {
            if (room > needed) continue;  // nothing needed: there is no room one short
            Bytes dst(room + 1, guard);
            const std::size_t n = call(dst.data(), room);
            if (room == needed)
                EXPECT_EQ(n, needed);
            else
                EXPECT_EQ(tenvik_get_error(n), TENVIK_ERROR_DST_TOO_SMALL) << size;
            EXPECT_EQ(dst[room], guard) << "written past the room";
        }
    };
    for (const Bytes& input : inputs()) {
        const Bytes packed = tenvik::compress(input);
        rooms_around(packed.size(), input.size(), [&](std::uint8_t* dst, std::size_t room) {
            return tenvik_compress(dst, room, input.data(), input.size());
        });
        rooms_around(input.size(), input.size(), [&](std::uint8_t* dst, std::size_t room) {
            return tenvik_decompress(dst, room, packed.data(), packed.size());
        });
    }
    // Room for nothing: enough for a stream that restores to nothing.
    const std::uint8_t empty_stream[] = {0x7F};
    EXPECT_EQ(tenvik_decompress(nullptr, 0, empty_stream, 1), 0u);
    EXPECT_EQ(tenvik_compress(nullptr, 0, nullptr, 0),
              std::size_t{0} - TENVIK_ERROR_DST_TOO_SMALL);
}

// 64 KiB of FF restore to megabytes; the bounded call gives up the moment
// there is one byte more than allowed.
TEST(Library, BoundedDecompressStopsAtTheLimit) {
    const Bytes flood(1 << 16, 0xFF);
    const std::size_t size = tenvik::decompress(flood, SIZE_MAX)->data.size();
    EXPECT_GT(size, 5u << 20);
    const std::optional<tenvik::Restored> exact = tenvik::decompress(flood, size);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->data.size(), size);
    EXPECT_EQ(exact->end, reference_decoding(flood).end);
    EXPECT_FALSE(tenvik::decompress(flood, size - 1));
    EXPECT_FALSE(tenvik::decompress(flood, 1000));
    EXPECT_FALSE(tenvik::decompress(flood, 0));

    const std::optional<tenvik::Restored> empty = tenvik::decompress(Bytes{0x7F}, 0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->data.empty());
    EXPECT_EQ(empty->end, StreamEnd::whole);
}

// ---- Misuse -----------------------------------------------------------------

TEST(Library, EncodeAfterEndIsRefused) {
    const Bytes abc = bytes("abc");
    std::uint8_t room[16];

    tenvik::StreamEncoder encoder;
    const tenvik::Progress p = encoder.encode(abc, room);
    ASSERT_EQ(p.consumed, 3u);
    const std::size_t n = p.produced + encoder.end(std::span(room).subspan(p.produced)).produced;
    EXPECT_TRUE(encoder.ended());
    EXPECT_THROW((void)encoder.encode(abc, room), std::logic_error);
    EXPECT_TRUE(encoder.ended());
    EXPECT_EQ(encoder.end(room).produced, 0u);
    EXPECT_EQ(Bytes(room, room + n), tenvik::compress(abc));

    // Refused as soon as the end is coded, even with bytes still to hand out.
    tenvik_encoder c;
    tenvik_encoder_init(&c);
    tenvik_out_buffer none{nullptr, 0, 0};
    EXPECT_EQ(tenvik_encode_end(&c, &none), 1u);  // the closing byte waits for room
    tenvik_in_buffer in{abc.data(), abc.size(), 0};
    EXPECT_EQ(tenvik_get_error(tenvik_encode(&c, &none, &in)), TENVIK_ERROR_ENCODE_AFTER_END);
    EXPECT_EQ(in.pos, 0u);
    tenvik_out_buffer out{room, sizeof room, 0};
    EXPECT_EQ(tenvik_encode_end(&c, &out), 0u);
    EXPECT_EQ(Bytes(room, room + out.pos), Bytes{0x7F});
}

// A decoder given no room decodes one byte ahead: a stream that restores to
// nothing finishes, and a longer one keeps its first byte for the next call.
TEST(Library, DecoderWithoutRoomDecodesOneByteAhead) {
    tenvik::StreamDecoder empty;
    const std::uint8_t empty_stream[] = {0x7F};
    EXPECT_EQ(empty.decode(empty_stream, true, {}).consumed, 1u);
    EXPECT_TRUE(empty.finished());
    EXPECT_EQ(empty.stream_end(), StreamEnd::whole);

    const Bytes packed = tenvik::compress(bytes("abc"));
    tenvik::StreamDecoder decoder;
    tenvik::Progress p = decoder.decode(packed, true, {});
    EXPECT_EQ(p.produced, 0u);
    EXPECT_FALSE(decoder.finished());
    EXPECT_EQ(decoder.decode(std::span(packed).subspan(p.consumed), true, {}).consumed, 0u);
    std::uint8_t out[8];
    const tenvik::Progress q = decoder.decode(std::span(packed).subspan(p.consumed), true, out);
    EXPECT_EQ(p.consumed + q.consumed, packed.size());
    EXPECT_EQ(Bytes(out, out + q.produced), bytes("abc"));
    EXPECT_TRUE(decoder.finished());
}

// The first call that says the input has ended fixes where it ends: later
// calls may hand the rest again, and bytes beyond it are not taken.
TEST(Library, InputBeyondItsEndIsNotTaken) {
    const Bytes packed = tenvik::compress(bytes("abc"));
    tenvik::StreamDecoder decoder;
    std::uint8_t out[8];
    const tenvik::Progress p = decoder.decode(packed, true, std::span(out, 1));
    EXPECT_EQ(p.produced, 1u);
    ASSERT_FALSE(decoder.finished());
    Bytes rest(packed.begin() + static_cast<long>(p.consumed), packed.end());
    const std::size_t rest_size = rest.size();
    rest.insert(rest.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    const tenvik::Progress q = decoder.decode(rest, false, std::span(out).subspan(1));
    EXPECT_EQ(q.consumed, rest_size);
    EXPECT_EQ(Bytes(out, out + 1 + q.produced), bytes("abc"));
    EXPECT_TRUE(decoder.finished());
    EXPECT_EQ(decoder.stream_bytes_used(), packed.size());
    EXPECT_EQ(decoder.stream_end(), StreamEnd::whole);
}

// ---- Versions and errors ----------------------------------------------------

TEST(Library, VersionIsTheProjects) {
    EXPECT_EQ(TENVIK_VERSION_MAJOR, TENVIK_PROJECT_VERSION_MAJOR);
    EXPECT_EQ(TENVIK_VERSION_MINOR, TENVIK_PROJECT_VERSION_MINOR);
    EXPECT_EQ(TENVIK_VERSION_RELEASE, TENVIK_PROJECT_VERSION_PATCH);
    EXPECT_EQ(TENVIK_VERSION_NUMBER, TENVIK_PROJECT_VERSION_MAJOR * 10000 +
                                         TENVIK_PROJECT_VERSION_MINOR * 100 +
                                         TENVIK_PROJECT_VERSION_PATCH);
    EXPECT_EQ(tenvik_version_number(), static_cast<unsigned>(TENVIK_VERSION_NUMBER));
}

TEST(Library, ErrorCodesAndNames) {
    const struct {
        tenvik_error error;
        const char* name;
    } cases[] = {
        {TENVIK_ERROR_DST_TOO_SMALL, "destination buffer is too small"},
        {TENVIK_ERROR_SRC_TOO_LARGE, "source is too large for a size_t bound"},
        {TENVIK_ERROR_ENCODE_AFTER_END, "input given after the end of the data"},
    };
    for (const auto& c : cases) {
        const std::size_t code = std::size_t{0} - c.error;
        EXPECT_TRUE(tenvik_is_error(code));
        EXPECT_EQ(tenvik_get_error(code), c.error);
        EXPECT_STREQ(tenvik_error_name(code), c.name);
    }
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, SIZE_MAX - 64}) {
        EXPECT_FALSE(tenvik_is_error(count));
        EXPECT_EQ(tenvik_get_error(count), TENVIK_ERROR_NONE);
        EXPECT_STREQ(tenvik_error_name(count), "no error");
    }
    EXPECT_STREQ(tenvik_error_name(SIZE_MAX - 63), "unknown error");
}

}  // namespace

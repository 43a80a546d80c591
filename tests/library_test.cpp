// The library interface: the one-shot calls give exactly the bytes of the
// command line (the reference coder's), and the streaming coders give the
// same bytes however the caller cuts its buffers, down to one byte, with
// the decoder's consumed count the report's.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "reference/memory_file.hpp"
#include "reference/reference_coder.hpp"
#include "sample_data.hpp"
#include "tenvik/tenvik.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::mt19937 rng(4242);

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes reference(void (*routine)(FILE*, FILE*), const Bytes& input, long* consumed = nullptr) {
    const test_io::Run r = test_io::run_reference(routine, input.data(), input.size());
    if (consumed) *consumed = r.consumed;
    return bytes(r.output);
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

TEST(Library, OneShotCompressionIsTheCommandLines) {
    EXPECT_EQ(tenvik::compress({}), Bytes{0x7F});
    EXPECT_EQ(tenvik::compress(bytes("abc")), (Bytes{0xCF, 0x66, 0x40, 0x1F}));
    for (const Bytes& input : inputs())
        EXPECT_EQ(tenvik::compress(input), reference(reference::compress_file, input))
            << input.size();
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

TEST(Library, OneShotDecompressionIsTheCommandLines) {
    EXPECT_EQ(tenvik::decompress({}), Bytes{});
    EXPECT_EQ(tenvik::decompress(Bytes{0xFF, 0xBD}), Bytes{0});
    EXPECT_EQ(tenvik::decompress(Bytes(100, 0xFF)).size(), 6137u);
    for (const Bytes& stream : streams())
        EXPECT_EQ(tenvik::decompress(stream), reference(reference::decompress_file, stream))
            << stream.size();
}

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

const std::size_t pieces[] = {1, 2, 3, 35, 36, 37, 100, 65536};

TEST(Library, StreamingEncoderIgnoresHowBuffersAreCut) {
    for (const Bytes& input : inputs()) {
        const Bytes whole = tenvik::compress(input);
        for (std::size_t in_piece : pieces)
            for (std::size_t out_piece : pieces)
                ASSERT_EQ(encode_in_pieces(input, in_piece, out_piece), whole)
                    << input.size() << " bytes in pieces of " << in_piece << " / " << out_piece;
    }
}

struct Decoded {
    Bytes out;
    std::uint64_t used;
};

Decoded decode_in_pieces(const Bytes& stream, std::size_t in_piece, std::size_t out_piece) {
    tenvik::StreamDecoder decoder;
    Decoded d{{}, 0};
    Bytes room(out_piece);
    std::size_t at = 0;
    for (int guard = 0; !decoder.finished(); ++guard) {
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
    EXPECT_LE(d.used, at);
    return d;
}

TEST(Library, StreamingDecoderIgnoresHowBuffersAreCut) {
    for (const Bytes& stream : streams()) {
        long consumed = 0;
        const Bytes expected = reference(reference::decompress_file, stream, &consumed);
        for (std::size_t in_piece : pieces)
            for (std::size_t out_piece : pieces) {
                const Decoded d = decode_in_pieces(stream, in_piece, out_piece);
                ASSERT_EQ(d.out, expected)
                    << stream.size() << " bytes in pieces of " << in_piece << " / " << out_piece;
                ASSERT_EQ(d.used, static_cast<std::uint64_t>(consumed))
                    << stream.size() << " bytes in pieces of " << in_piece << " / " << out_piece;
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
    EXPECT_EQ(decoder.stream_bytes_used(), 4u);
    EXPECT_EQ(decoder.decode(rest, true, out).produced, 0u);  // finished stays finished

    tenvik::StreamDecoder alone;
    p = alone.decode(first, true, out);
    EXPECT_EQ(p.produced, 0u);
    EXPECT_TRUE(alone.finished());
    EXPECT_EQ(alone.stream_bytes_used(), 1u);
}

}  // namespace

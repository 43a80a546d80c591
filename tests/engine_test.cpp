// SPDX-License-Identifier: MIT
// The fast engine against the plain reference coder, in process: the block
// routines must give the same bytes and the same counts as the plain coder
// however the caller cuts its buffers, and the shortcuts they rest on must
// hold over their whole range.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "reference/memory_file.hpp"
#include "reference/reference_coder.hpp"
#include "sample_data.hpp"
#include "codec/bit_coder.hpp"
#include "codec/block_coder.hpp"
#include "codec/codec.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::mt19937 rng(9182736);

// What the reference coder does to `input`: the bytes it writes, how far
// it reads the input (the first count of the run report) and, decoding,
// whether the input was one whole stream.
struct RefRun {
    Bytes out;
    long in_count;
    std::optional<tenvik::StreamEnd> end;
};

RefRun as_bytes(const test_io::Run& run) {
    return {Bytes(run.output.begin(), run.output.end()), run.consumed, run.end};
}

RefRun reference_run(bool compress, const Bytes& input) {
    return as_bytes(compress ? test_io::run_reference(reference::compress_file, input.data(),
                                                      input.size())
                             : test_io::run_reference(reference::decompress_counting_reads,
                                                      input.data(), input.size()));
}

// The same through the engine's file routines, over real descriptors.
RefRun engine_run(bool compress, const Bytes& input) {
    const test_io::Run run =
        compress ? test_io::run_engine(tenvik::compress_file, input.data(), input.size())
                 : test_io::run_engine(tenvik::decompress_file, input.data(), input.size());
    EXPECT_TRUE(run.sound) << "a stream failed, or the output count is not the bytes written";
    return as_bytes(run);
}

Bytes random_bytes(std::size_t n) { return sample_data::random_bytes<Bytes>(rng, n); }
Bytes skewed_bytes(std::size_t n) { return sample_data::skewed_bytes<Bytes>(rng, n, 0.7); }

Bytes runs(std::size_t n) {
    Bytes b;
    while (b.size() < n) b.insert(b.end(), 1 + rng() % 500, static_cast<std::uint8_t>(rng()));
    b.resize(n);
    return b;
}

std::vector<Bytes> assorted_inputs() {
    std::vector<Bytes> inputs{{}, {0x00}, {0xFF}, {0x61, 0x62, 0x63}};
    for (std::size_t n : {1, 2, 3, 5, 17, 100, 1000, 5000}) {
        inputs.push_back(random_bytes(n));
        inputs.push_back(skewed_bytes(n));
        inputs.push_back(runs(n));
    }
    inputs.push_back(Bytes(20000, 0x00));
    inputs.push_back(Bytes(20000, 0xFF));
    return inputs;
}

TEST(Engine, AdaptTableIsTheModelsRule) {
    for (std::uint32_t p = 0; p < tenvik::BitModel::prob_one; ++p) {
        ASSERT_EQ(tenvik::adapt_pairs.adapted[2 * p + 1], tenvik::BitModel::adapted(p, 0)) << p;
        ASSERT_EQ(tenvik::adapt_pairs.adapted[2 * p], tenvik::BitModel::adapted(p, 1)) << p;
    }
}

// The encoder's block routine, fed and drained in pieces of every size,
// must write the reference's bytes and never write past the room it got.
TEST(Engine, EncoderInPiecesWritesTheReferenceBytes) {
    for (const Bytes& input : assorted_inputs()) {
        const Bytes expected = reference_run(true, input).out;
        for (int trial = 0; trial < 4; ++trial) {
            tenvik::Encoder encoder;
            Bytes out;
            std::size_t at = 0;
            do {
                const std::size_t piece = std::min<std::size_t>(input.size() - at, rng() % 300);
                const std::size_t room = rng() % 120;  // often less than a byte's worst case
                Bytes buf(room + 8, 0xA5);
                const std::uint8_t* next = input.data() + at;
                std::uint8_t* o = buf.data();
                encoder.encode_bytes(next, input.data() + at + piece, o, buf.data() + room);
                ASSERT_LE(o, buf.data() + room);
                for (std::size_t i = room; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5);
                if (room < tenvik::Encoder::max_out_per_byte) {
                    ASSERT_EQ(next, input.data() + at);
                }
                out.insert(out.end(), buf.data(), o);
                at = static_cast<std::size_t>(next - input.data());
            } while (at < input.size());
            Bytes tail(tenvik::Encoder::max_out_at_end);
            std::uint8_t* o = tail.data();
            encoder.finish(o);
            out.insert(out.end(), tail.data(), o);
            ASSERT_EQ(out, expected) << "input of " << input.size() << " bytes";
        }
    }
}

// The decoder's block routine over memory with every amount of room for
// its output, on sound streams and on foreign bytes followed by zeros.
TEST(Engine, DecoderInPiecesRestoresTheReferenceBytes) {
    std::vector<Bytes> streams;
    for (const Bytes& input : assorted_inputs()) {
        streams.push_back(reference_run(true, input).out);
        streams.push_back(random_bytes(input.size() % 700));
    }
    streams.push_back(Bytes(300, 0xFF));
    for (const Bytes& stream : streams) {
        const RefRun expected = reference_run(false, stream);
        // Zeros past the end, enough for every read the decoder makes.
        Bytes padded = stream;
        padded.resize(stream.size() + 4 + expected.out.size() * 40 + 64, 0);
        std::uint32_t first_four = 0;
        for (int i = 0; i < 4; ++i) first_four = (first_four << 8) | padded[i];
        tenvik::Decoder decoder(first_four);
        tenvik::MemorySource in{padded.data() + 4, padded.data() + padded.size()};
        Bytes out;
        while (!decoder.ended) {
            const std::size_t room = rng() % 50;
            Bytes buf(room + 8, 0xA5);
            std::uint8_t* o = buf.data();
            decoder.decode_bytes(in, o, buf.data() + room);
            ASSERT_LE(o, buf.data() + room);
            for (std::size_t i = room; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5);
            out.insert(out.end(), buf.data(), o);
            ASSERT_TRUE(in.can_supply_byte());
        }
        ASSERT_EQ(out, expected.out) << "stream of " << stream.size() << " bytes";
        const long reads = 4 + (in.next_byte - (padded.data() + 4));
        ASSERT_EQ(std::min<long>(reads, static_cast<long>(stream.size())), expected.in_count);
    }
}

// The file routines: same bytes and the same input count as the reference,
// on sizes around the stream's block and the decoder's read window.
TEST(Engine, FileRoutinesMatchTheReference) {
    constexpr std::size_t block = tenvik::ByteStream::buffer_size;
    std::vector<Bytes> inputs = assorted_inputs();
    for (std::size_t n : {block - 1, block, block + 1, 2 * block + 35}) {
        inputs.push_back(random_bytes(n));
        inputs.push_back(skewed_bytes(n));
    }
    for (const Bytes& input : inputs) {
        const RefRun ref_c = reference_run(true, input);
        const RefRun ours_c = engine_run(true, input);
        ASSERT_EQ(ours_c.out, ref_c.out) << input.size();
        ASSERT_EQ(ours_c.in_count, ref_c.in_count) << input.size();
        ASSERT_EQ(engine_run(false, ours_c.out).end, tenvik::StreamEnd::whole) << input.size();
    }
    std::vector<Bytes> streams;
    for (std::size_t n = block - 40; n <= block + 40; n += 3) streams.push_back(random_bytes(n));
    streams.push_back(reference_run(true, random_bytes(block + 100)).out);
    Bytes padded = reference_run(true, runs(50000)).out;
    padded.insert(padded.end(), 5000, 0xFF);  // decodes on far past the sound stream
    streams.push_back(padded);
    for (const Bytes& stream : streams) {
        const RefRun ref_d = reference_run(false, stream);
        const RefRun ours_d = engine_run(false, stream);
        ASSERT_EQ(ours_d.out, ref_d.out) << stream.size();
        ASSERT_EQ(ours_d.in_count, ref_d.in_count) << stream.size();
        ASSERT_EQ(ours_d.end, ref_d.end) << stream.size();
    }
}

// The decoder keeps x as its offset inside the interval, which needs
// x1 <= x <= x2 before every bit on every input, foreign ones included.
TEST(Engine, CodeValueNeverLeavesTheInterval) {
    for (int k = 0; k < 40; ++k) {
        const Bytes stream = random_bytes(1 + rng() % 400);
        std::FILE* f = tmpfile();
        std::fwrite(stream.data(), 1, stream.size(), f);
        std::fflush(f);
        ::lseek(fileno(f), 0, SEEK_SET);
        tenvik::ByteStream in(fileno(f));
        tenvik::BitCoder coder(tenvik::CoderMode::Decompress, in);
        for (;;) {
            ASSERT_LE(coder.x1, coder.x);
            ASSERT_LE(coder.x, coder.x2);
            if (coder.decode()) break;
            for (int i = 0; i < 8; ++i) {
                ASSERT_LE(coder.x1, coder.x);
                ASSERT_LE(coder.x, coder.x2);
                coder.decode();
            }
        }
        std::fclose(f);
    }
}

TEST(EngineDeathTest, IntervalCheckReportsAndAborts) {
    const auto failing = [](std::uint32_t below, std::uint32_t width) {
        TENVIK_CHECK_AS(below < width, "xmid >= x1 && xmid < x2");
    };
    EXPECT_DEATH(failing(5, 5), "Assertion `xmid >= x1 && xmid < x2' failed");
}

// The check is on in the block routines of this very build: an interval
// that no sound run can reach, with no room between its bounds, stops
// either direction before it returns, so nothing it coded can be handed on.
TEST(EngineDeathTest, BlockRoutinesStopOnABrokenInterval) {
    const std::uint8_t input[] = {0x61, 0x62};
    std::uint8_t out[2 * tenvik::Encoder::max_out_per_byte];
    const auto encode = [&] {
        tenvik::Encoder encoder;
        encoder.x1 = encoder.x2 = 0x12345678u;
        const std::uint8_t* in = input;
        std::uint8_t* o = out;
        encoder.encode_bytes(in, input + sizeof input, o, out + sizeof out);
    };
    EXPECT_DEATH(encode(), "Assertion `xmid >= x1 && xmid < x2' failed");

    const std::vector<std::uint8_t> stream(100, 0);
    const auto decode = [&] {
        tenvik::Decoder decoder(0);
        decoder.width = 0;
        tenvik::MemorySource in{stream.data(), stream.data() + stream.size()};
        std::uint8_t* o = out;
        decoder.decode_bytes(in, o, out + sizeof out);
    };
    EXPECT_DEATH(decode(), "Assertion `xmid >= x1 && xmid < x2' failed");
}

}  // namespace

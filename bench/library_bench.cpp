// SPDX-License-Identifier: MIT
// The C library as its callers use it, in nanoseconds per uncompressed byte:
// the streaming calls with pieces from one byte up, the decoder given one
// byte of room a call, and the one-shot calls on buffers from 16 bytes up.
// What a call costs beyond coding (its checks of the buffers and the state,
// the kept and held bytes) shows most with the smallest pieces.
//
// It includes <tenvik/tenvik.h> and nothing of the engine, so that the same
// source builds against any release of the library: bench/library_ab.sh
// builds it against this tree's and against an earlier one's and runs the
// two alternately (bench/ab.py --counter ns/byte).
//
// The data is the text corpus of run.sh (TENVIK_BENCH_DATA/text.bin),
// or without it a stand-in of letters of skewed frequency.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tenvik/tenvik.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(std::size_t size) {
    if (const char* dir = std::getenv("TENVIK_BENCH_DATA")) {
        std::ifstream f(std::string(dir) + "/text.bin", std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (b.size() >= size) {
            b.resize(size);
            return b;
        }
    }
    std::mt19937 rng(1);
    std::geometric_distribution<int> g(0.15);
    Bytes b(size);
    for (auto& c : b) c = static_cast<std::uint8_t>('a' + g(rng) % 26);
    return b;
}

Bytes compressed(const Bytes& data) {
    Bytes packed(tenvik_compress_bound(data.size()));
    packed.resize(tenvik_compress(packed.data(), packed.size(), data.data(), data.size()));
    return packed;
}

void per_byte(benchmark::State& state, std::size_t bytes) {
    state.counters["ns/byte"] = benchmark::Counter(
        static_cast<double>(bytes) * static_cast<double>(state.iterations()) * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Bytes coded per iteration by the streaming cases: enough for a whole
// stream's worth of calls, few enough that one-byte pieces stay quick.
constexpr std::size_t stream_bytes = std::size_t{1} << 18;

// Input and output both handed over in pieces of range(0) bytes.
void BM_StreamEncode(benchmark::State& state) {
    const Bytes data = text(stream_bytes);
    const auto piece = static_cast<std::size_t>(state.range(0));
    Bytes packed(tenvik_compress_bound(data.size()));
    for (auto _ : state) {
        tenvik_encoder encoder;
        tenvik_encoder_init(&encoder);
        tenvik_in_buffer in{data.data(), 0, 0};
        tenvik_out_buffer out{packed.data(), 0, 0};
        while (in.pos < data.size()) {
            in.size = std::min(in.pos + piece, data.size());
            out.size = std::min(out.pos + piece, packed.size());
            tenvik_encode(&encoder, &out, &in);
        }
        do out.size = std::min(out.pos + piece, packed.size());
        while (tenvik_encode_end(&encoder, &out) != 0);
        benchmark::DoNotOptimize(out.pos);
    }
    per_byte(state, data.size());
}

void BM_StreamDecode(benchmark::State& state) {
    const Bytes data = text(stream_bytes);
    const Bytes packed = compressed(data);
    const auto piece = static_cast<std::size_t>(state.range(0));
    Bytes restored(data.size());
    for (auto _ : state) {
        tenvik_decoder decoder;
        tenvik_decoder_init(&decoder);
        tenvik_in_buffer in{packed.data(), 0, 0};
        tenvik_out_buffer out{restored.data(), 0, 0};
        for (;;) {
            in.size = std::min(in.pos + piece, packed.size());
            out.size = std::min(out.pos + piece, restored.size());
            if (tenvik_decode(&decoder, &out, &in, in.size == packed.size()) != 1) break;
        }
        benchmark::DoNotOptimize(out.pos);
    }
    if (!std::equal(data.begin(), data.end(), restored.begin()))
        state.SkipWithError("the decoder restored other bytes");
    per_byte(state, data.size());
}

// The whole input at once, and one byte of room a call: a restored byte
// per call, as a reader that takes one byte at a time gets it.
void BM_DecodeOneByteRoom(benchmark::State& state) {
    const Bytes data = text(stream_bytes);
    const Bytes packed = compressed(data);
    Bytes restored(data.size());
    for (auto _ : state) {
        tenvik_decoder decoder;
        tenvik_decoder_init(&decoder);
        tenvik_in_buffer in{packed.data(), packed.size(), 0};
        tenvik_out_buffer out{restored.data(), 0, 0};
        for (;;) {
            out.size = std::min(out.pos + 1, restored.size());
            if (tenvik_decode(&decoder, &out, &in, 1) != 1) break;
        }
        benchmark::DoNotOptimize(out.pos);
    }
    per_byte(state, data.size());
}

// One-shot calls on consecutive buffers of range(0) bytes, each its own
// stream, over the same total as the streaming cases.
void BM_Compress(benchmark::State& state) {
    const Bytes data = text(stream_bytes);
    const auto size = static_cast<std::size_t>(state.range(0));
    Bytes packed(tenvik_compress_bound(size));
    for (auto _ : state) {
        for (std::size_t at = 0; at + size <= data.size(); at += size)
            benchmark::DoNotOptimize(
                tenvik_compress(packed.data(), packed.size(), data.data() + at, size));
    }
    per_byte(state, data.size() / size * size);
}

void BM_Decompress(benchmark::State& state) {
    const Bytes data = text(stream_bytes);
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<Bytes> streams;
    for (std::size_t at = 0; at + size <= data.size(); at += size)
        streams.push_back(compressed(Bytes(data.begin() + static_cast<long>(at),
                                           data.begin() + static_cast<long>(at + size))));
    Bytes restored(size);
    for (auto _ : state) {
        for (const Bytes& s : streams)
            benchmark::DoNotOptimize(
                tenvik_decompress(restored.data(), restored.size(), s.data(), s.size()));
    }
    per_byte(state, streams.size() * size);
}

BENCHMARK(BM_StreamEncode)->Arg(1)->Arg(16)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamDecode)->Arg(1)->Arg(16)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOneByteRoom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

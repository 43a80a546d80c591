// The engine's block routines alone, over memory: nanoseconds per coded bit
// (nine per byte and one for the end), with no file, no process and no
// stream in the way.  The corpora are the files that run.sh prepares, named
// by TENVIK_BENCH_DATA; without them a synthetic stand-in is used.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/block_coder.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t slice = std::size_t{4} << 20;  // bytes coded per iteration

Bytes corpus(const char* name) {
    if (const char* dir = std::getenv("TENVIK_BENCH_DATA")) {
        std::ifstream f(std::string(dir) + "/" + name + ".bin", std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (b.size() >= slice) {
            b.resize(slice);
            return b;
        }
    }
    // Stand-in: letters of skewed frequency.
    std::mt19937 rng(1);
    std::geometric_distribution<int> g(0.15);
    Bytes b(slice);
    for (auto& c : b) c = static_cast<std::uint8_t>('a' + g(rng) % 26);
    return b;
}

Bytes compress(const Bytes& input) {
    Bytes out(input.size() * 2 + 64);
    tenvik::Encoder encoder;
    const std::uint8_t* in = input.data();
    std::uint8_t* o = out.data();
    encoder.encode_bytes(in, input.data() + input.size(), o, out.data() + out.size());
    encoder.finish(o);
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

void set_counters(benchmark::State& state, std::size_t bytes) {
    const double bits = 9.0 * static_cast<double>(bytes) + 1.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["ns/bit"] = benchmark::Counter(
        bits * static_cast<double>(state.iterations()) * 1e-9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Encode(benchmark::State& state, const char* name) {
    const Bytes input = corpus(name);
    Bytes out(input.size() * 2 + 64);
    for (auto _ : state) {
        tenvik::Encoder encoder;
        const std::uint8_t* in = input.data();
        std::uint8_t* o = out.data();
        encoder.encode_bytes(in, input.data() + input.size(), o, out.data() + out.size());
        encoder.finish(o);
        benchmark::DoNotOptimize(o);
    }
    set_counters(state, input.size());
}

void BM_Decode(benchmark::State& state, const char* name) {
    const Bytes input = corpus(name);
    Bytes stream = compress(input);
    stream.resize(stream.size() + tenvik::Decoder::max_in_per_byte + 4, 0);  // the zero fill
    Bytes out(input.size() + 16);
    for (auto _ : state) {
        const std::uint32_t first_four = (std::uint32_t{stream[0]} << 24) |
                                         (std::uint32_t{stream[1]} << 16) |
                                         (std::uint32_t{stream[2]} << 8) | stream[3];
        tenvik::Decoder decoder(first_four);
        tenvik::MemorySource in{stream.data() + 4, stream.data() + stream.size()};
        std::uint8_t* o = out.data();
        decoder.decode_bytes(in, o, out.data() + out.size());
        benchmark::DoNotOptimize(o);
        if (static_cast<std::size_t>(o - out.data()) != input.size() || !decoder.ended)
            state.SkipWithError("the decoder did not restore the input");
    }
    set_counters(state, input.size());
}

BENCHMARK_CAPTURE(BM_Encode, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, code, "code")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, code, "code")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

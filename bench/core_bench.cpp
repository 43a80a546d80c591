// SPDX-License-Identifier: MIT
// The engine's block routines alone, over memory, and the bare chain of a
// bit on this processor, in nanoseconds per coded bit (nine per byte and one
// for the end).  No file, no process and no stream is in the way.
//
// The bare chain is what no coder of this format can avoid: every bit waits
// for the width that the previous bit left, through the width's shift, the
// product by the probability and the choice of the new width, and in the
// decoder the comparison of the product with the code value before that
// choice.  BM_Chain runs exactly that, with the probabilities and the bits
// fed from a table and nothing else, so the engine's figures can be read as
// multiples of it.  BM_Clock is a chain of dependent additions, one cycle
// each, which turns nanoseconds into this processor's cycles.
//
// The corpora are the files that run.sh prepares, named by
// TENVIK_BENCH_DATA; without them a synthetic stand-in takes their place.
// Zeros (which almost never shift) and random bytes (which shift the most)
// bracket them.  The counter shifts/bit is the number of compressed bytes
// per coded bit: each but the last is one normalisation shift.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "codec/block_coder.hpp"
#include "tenvik/tenvik.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t slice = std::size_t{4} << 20;  // bytes coded per iteration

Bytes corpus(const std::string& name) {
    if (name == "zeros") return Bytes(slice, 0);
    std::mt19937 rng(1);
    if (name == "random") {
        Bytes b(slice);
        for (auto& c : b) c = static_cast<std::uint8_t>(rng());
        return b;
    }
    if (const char* dir = std::getenv("TENVIK_BENCH_DATA")) {
        std::ifstream f(std::string(dir) + "/" + name + ".bin", std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (b.size() >= slice) {
            b.resize(slice);
            return b;
        }
    }
    // Stand-in: letters of skewed frequency.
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

void set_counters(benchmark::State& state, double bits, double shifts) {
    state.counters["ns/bit"] =
        benchmark::Counter(bits * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["shifts/bit"] = shifts / bits;
}

double coded_bits(std::size_t bytes) { return 9.0 * static_cast<double>(bytes) + 1.0; }

void BM_Encode(benchmark::State& state, const char* name) {
    const Bytes input = corpus(name);
    Bytes out(input.size() * 2 + 64);
    std::size_t written = 0;
    for (auto _ : state) {
        tenvik::Encoder encoder;
        const std::uint8_t* in = input.data();
        std::uint8_t* o = out.data();
        // As the program codes, and the library's long runs.
        encoder.encode_bytes<tenvik::Cells::as_left>(in, input.data() + input.size(), o,
                                                     out.data() + out.size());
        encoder.finish(o);
        benchmark::DoNotOptimize(o);
        written = static_cast<std::size_t>(o - out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    set_counters(state, coded_bits(input.size()), static_cast<double>(written) - 1);
}

// The decoder as the program and the library's long runs use it, reading
// the cells as they are (Cells::as_left); BM_DecodeMasked reads each
// through its mask, as the library's short calls do.
template <tenvik::Cells cells>
void decode_case(benchmark::State& state, const char* name) {
    const Bytes input = corpus(name);
    Bytes stream = compress(input);
    const double shifts = static_cast<double>(stream.size()) - 1;
    stream.resize(stream.size() + tenvik::Decoder::max_in_per_byte + 4, 0);  // the zero fill
    Bytes out(input.size() + 16);
    for (auto _ : state) {
        const std::uint32_t first_four = (std::uint32_t{stream[0]} << 24) |
                                         (std::uint32_t{stream[1]} << 16) |
                                         (std::uint32_t{stream[2]} << 8) | stream[3];
        tenvik::Decoder decoder(first_four);
        tenvik::MemorySource in{stream.data() + 4, stream.data() + stream.size()};
        std::uint8_t* o = out.data();
        decoder.decode_bytes<tenvik::MemorySource, cells>(in, o, out.data() + out.size());
        benchmark::DoNotOptimize(o);
        if (static_cast<std::size_t>(o - out.data()) != input.size() || !decoder.ended)
            state.SkipWithError("the decoder did not restore the input");
    }
    if (!std::equal(input.begin(), input.end(), out.begin()))
        state.SkipWithError("the decoder restored other bytes");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
    set_counters(state, coded_bits(input.size()), shifts);
}

void BM_Decode(benchmark::State& state, const char* name) {
    decode_case<tenvik::Cells::as_left>(state, name);
}
void BM_DecodeMasked(benchmark::State& state, const char* name) {
    decode_case<tenvik::Cells::masked>(state, name);
}

// What the bare chain is fed: per bit a probability (31 to 4065) and the bit,
// as a word that is 0 for a 0 and all ones for a 1 (so that a comparison of
// the product with it gives the bit in the decoder's sense, x <= xmid).
struct Step {
    std::uint32_t p;
    std::uint32_t code;
};

constexpr std::size_t chain_steps = std::size_t{1} << 14;  // 128 KiB: stays in L2
constexpr std::size_t chain_bits = std::size_t{1} << 24;   // bits per iteration

std::vector<Step> chain_table() {
    std::mt19937 rng(7);
    std::vector<Step> t(chain_steps);
    for (auto& s : t) {
        s.p = 31 + rng() % (4065 - 31 + 1);
        // A 1 where the comparison says x <= xmid: x is 0 for a 1, ~0 for a 0.
        s.code = (rng() & 1) ? 0u : ~0u;
    }
    return t;
}

// The encoder's chain: below = (width >> 12) * p, then the 0's width
// (width - 1) - below, or below itself for a 1: shift, multiply, subtract,
// conditional move.  The bit is known before the product, as in the encoder.
// The widths that arise are those of a coder that never shifts: a 1 shrinks
// the width and a 0 from a small width wraps it back up.  The instructions'
// times do not depend on their operands' values.
[[gnu::noinline]] std::uint32_t chain_encode(const Step* steps, std::size_t bits) {
    std::uint32_t width = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < bits; ++i) {
        const Step& s = steps[i & (chain_steps - 1)];
#if TENVIK_X86_SELECT
        std::uint32_t below, zero_width;
        __asm__("leal -1(%[w]), %[z]\n\t"
                "movl %[w], %[b]\n\t"
                "shrl $12, %[b]\n\t"
                "imull %[p], %[b]\n\t"
                "subl %[b], %[z]\n\t"
                "testl %[code], %[code]\n\t"  // the bit: 0 unless code is 0
                "cmovzl %[b], %[z]\n\t"
                "movl %[z], %[w]"
                : [w] "+r"(width), [b] "=&r"(below), [z] "=&r"(zero_width)
                : [p] "r"(s.p), [code] "r"(s.code)
                : "cc");
#else
        const std::uint32_t below = (width >> 12) * s.p;
        width = s.code == 0 ? below : (width - 1) - below;
#endif
    }
    return width;
}

// The decoder's chain: the same, but the bit is the comparison of the
// product with the code value, so the choice waits for it: shift, multiply,
// compare, conditional move (the 0's width is computed beside the compare).
[[gnu::noinline]] std::uint32_t chain_decode(const Step* steps, std::size_t bits) {
    std::uint32_t width = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < bits; ++i) {
        const Step& s = steps[i & (chain_steps - 1)];
#if TENVIK_X86_SELECT
        std::uint32_t below, zero_width;
        __asm__("leal -1(%[w]), %[z]\n\t"
                "movl %[w], %[b]\n\t"
                "shrl $12, %[b]\n\t"
                "imull %[p], %[b]\n\t"
                "subl %[b], %[z]\n\t"
                "cmpl %[code], %[b]\n\t"  // no borrow: code <= below, the bit is 1
                "cmovael %[b], %[z]\n\t"
                "movl %[z], %[w]"
                : [w] "+r"(width), [b] "=&r"(below), [z] "=&r"(zero_width)
                : [p] "r"(s.p), [code] "r"(s.code)
                : "cc");
#else
        const std::uint32_t below = (width >> 12) * s.p;
        width = s.code <= below ? below : (width - 1) - below;
#endif
    }
    return width;
}

void BM_Chain(benchmark::State& state, bool decode) {
    const std::vector<Step> steps = chain_table();
    for (auto _ : state) {
        const std::uint32_t w =
            decode ? chain_decode(steps.data(), chain_bits) : chain_encode(steps.data(), chain_bits);
        benchmark::DoNotOptimize(w);
    }
    set_counters(state, static_cast<double>(chain_bits), 0);
}

// One cycle per addition: a chain of them gives the length of a cycle.
void BM_Clock(benchmark::State& state) {
    constexpr std::size_t adds = std::size_t{1} << 24;
    std::uint64_t v = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < adds / 8; ++i) {
#if TENVIK_X86_SELECT
            __asm__("addq $1, %0\n\taddq $1, %0\n\taddq $1, %0\n\taddq $1, %0\n\t"
                    "addq $1, %0\n\taddq $1, %0\n\taddq $1, %0\n\taddq $1, %0"
                    : "+r"(v));
#else
            v += 8;
            benchmark::DoNotOptimize(v);
#endif
        }
    }
    benchmark::DoNotOptimize(v);
    state.counters["ns/cycle"] =
        benchmark::Counter(static_cast<double>(adds) * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The C interface's streaming calls over a buffer handed in pieces of
// state.range(0) bytes, input and output alike: what a call costs beyond the
// block routines (its checks of the buffers and of the whole state, the
// kept and held bytes) shows as the difference from the block routines
// above, largest with the smallest pieces.
void BM_StreamEncode(benchmark::State& state) {
    const Bytes data = corpus("text");
    const auto piece = static_cast<std::size_t>(state.range(0));
    Bytes packed(tenvik_compress_bound(data.size()));
    std::size_t calls = 0;
    std::size_t packed_size = 0;
    for (auto _ : state) {
        tenvik_encoder encoder;
        tenvik_encoder_init(&encoder);
        tenvik_in_buffer in{data.data(), 0, 0};
        tenvik_out_buffer out{packed.data(), 0, 0};
        while (in.pos < data.size()) {
            in.size = std::min(in.pos + piece, data.size());
            out.size = std::min(out.pos + piece, packed.size());
            tenvik_encode(&encoder, &out, &in);
            ++calls;
        }
        do out.size = std::min(out.pos + piece, packed.size());
        while (tenvik_encode_end(&encoder, &out) != 0);
        packed_size = out.pos;
        benchmark::DoNotOptimize(out.pos);
    }
    set_counters(state, static_cast<double>(data.size()) * tenvik::bits_per_byte + 1,
                 static_cast<double>(packed_size) - 1);
    state.counters["calls"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}

void BM_StreamDecode(benchmark::State& state) {
    const Bytes data = corpus("text");
    const auto piece = static_cast<std::size_t>(state.range(0));
    Bytes packed(tenvik_compress_bound(data.size()));
    packed.resize(tenvik_compress(packed.data(), packed.size(), data.data(), data.size()));
    const std::size_t packed_size = packed.size();
    Bytes restored(data.size());
    std::size_t calls = 0;
    for (auto _ : state) {
        tenvik_decoder decoder;
        tenvik_decoder_init(&decoder);
        tenvik_in_buffer in{packed.data(), 0, 0};
        tenvik_out_buffer out{restored.data(), 0, 0};
        for (;;) {
            in.size = std::min(in.pos + piece, packed.size());
            out.size = std::min(out.pos + piece, restored.size());
            ++calls;
            if (tenvik_decode(&decoder, &out, &in, in.size == packed.size()) == 0) break;
        }
        benchmark::DoNotOptimize(out.pos);
    }
    set_counters(state, static_cast<double>(data.size()) * tenvik::bits_per_byte + 1,
                 static_cast<double>(packed_size) - 1);
    state.counters["calls"] = static_cast<double>(calls) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Clock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chain, encode, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Chain, decode, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, code, "code")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, zeros, "zeros")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, random, "random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, code, "code")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, zeros, "zeros")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, random, "random")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeMasked, text, "text")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamEncode)->Arg(16)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamDecode)->Arg(16)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

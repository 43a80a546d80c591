// SPDX-License-Identifier: MIT
// What the tests of the installed library share: the reference coder run on
// memory, the independent counts that judge the decoder, and the seed.
//
// These tests see the library as its users do: through include/ and the
// built library alone, never the engine's own headers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reference/reference_coder.hpp"
#include "tenvik/tenvik.h"
#include "tenvik/tenvik.hpp"

namespace library_test {

using Bytes = std::vector<std::uint8_t>;
using tenvik::StreamEnd;

// The seed of a run: fixed, so that every run sees the same cases, unless
// TENVIK_TEST_SEED names another.  Every test that draws from it says it on
// failure, so that the failing run can be repeated.
inline std::uint64_t run_seed() {
    static const std::uint64_t seed = [] {
        const char* text = std::getenv("TENVIK_TEST_SEED");
        return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0)
                                                : std::uint64_t{20261224};
    }();
    return seed;
}

inline std::string seed_note() {
    return "seed " + std::to_string(run_seed()) + " (TENVIK_TEST_SEED=" +
           std::to_string(run_seed()) + " repeats this run)";
}

// The reference coder reads and writes FILE streams; these hand it memory.
inline FILE* input_file(const Bytes& data) {
    FILE* f = std::tmpfile();
    if (f == nullptr) std::abort();
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
    std::rewind(f);
    return f;
}

inline Bytes file_contents(FILE* f) {
    std::fflush(f);
    Bytes data(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    if (!data.empty() && std::fread(data.data(), 1, data.size(), f) != data.size()) std::abort();
    return data;
}

inline Bytes reference_compress(const Bytes& data) {
    FILE* in = input_file(data);
    FILE* out = std::tmpfile();
    if (out == nullptr) std::abort();
    reference::compress_file(in, out);
    Bytes packed = file_contents(out);
    std::fclose(in);
    std::fclose(out);
    return packed;
}

// What the reference restores from `stream`, and what independent counts say
// of it.
struct Expected {
    Bytes restored;
    // From the reference's plain count of its reads: a whole stream reads
    // all of its bytes and exactly three past them.
    StreamEnd end;
    // The length of the stream that decoding followed.  Decoding makes the
    // decisions that coding its restored bytes makes, so it reads the stream
    // that the reference writes for them, and three past it; counted in the
    // input, it is never more than the input holds.
    std::uint64_t followed;
};

inline Expected reference_decoding(const Bytes& stream) {
    FILE* in = input_file(stream);
    FILE* out = std::tmpfile();
    if (out == nullptr) std::abort();
    const long reads = reference::decompress_counting_reads(in, out);
    Expected e;
    e.restored = file_contents(out);
    std::fclose(in);
    std::fclose(out);
    const long whole = static_cast<long>(stream.size()) + 3;
    e.end = reads == whole  ? StreamEnd::whole
            : reads > whole ? StreamEnd::past_end
                            : StreamEnd::before_end;
    e.followed = std::min<std::uint64_t>(reference_compress(e.restored).size(), stream.size());
    return e;
}

inline std::size_t error_code(tenvik_error e) { return std::size_t{0} - static_cast<std::size_t>(e); }

}  // namespace library_test

// SPDX-License-Identifier: MIT
// tenvik against the plain reference coder, on inputs that no table lists:
// the two must write the same bytes and report the same counts on every
// input, valid or not.  Any difference is a fault in one of them.
#include <gtest/gtest.h>

#include <random>

#include "harness.hpp"
#include "restore_failure.hpp"
#include "sample_data.hpp"

namespace tenvik_test {
namespace {

struct Outcome {
    int status;
    std::string report;  // time left out
    Bytes output;
};

Outcome run_one(const std::string& program, const char* mode, const TempDir& dir,
                const std::string& in, const std::string& out) {
    const RunResult r = run(program, {mode, in, out}, dir.path());
    return {r.status, without_time(r.out), read_file(dir / out)};
}

// Runs both programs on `input` in `mode` and expects the same outcome.  A
// restore whose input is not one whole stream fails, and creates no output
// file; through standard output it still delivers what it restored, which
// must be exactly what the reference restores.
void expect_same(const char* mode, const Bytes& input, const std::string& what) {
    TempDir dir;
    write_file(dir / "in", input);
    const RunResult ours = run(tenvik_bin, {mode, "in", "out"}, dir.path());
    const Outcome ref = run_one(reference_bin, mode, dir, "in", "ref");
    if (ours.status == 1 && std::string(mode) == "d") {
        EXPECT_TRUE(ours.err == restore_failure("in", Verdict::past_end) ||
                    ours.err == restore_failure("in", Verdict::before_end))
            << what << ": " << ours.err;
        EXPECT_EQ(ours.out, "") << what;
        EXPECT_FALSE(path_exists(dir / "out")) << what;
        const RunResult streamed = run(tenvik_bin, {mode, "in", "/dev/stdout"}, dir.path());
        EXPECT_EQ(streamed.status, 1) << what;
        EXPECT_EQ(streamed.err, ours.err) << what;
        EXPECT_TRUE(streamed.out == ref.output)
            << what << ": outputs differ (" << streamed.out.size() << " vs "
            << ref.output.size() << " bytes)";
        return;
    }
    std::string report = ref.report;
    report.replace(report.find(" -> ref "), 8, " -> out ");
    EXPECT_EQ(ours.status, 0) << what << ": " << ours.err;
    EXPECT_EQ(ours.err, "") << what;
    EXPECT_EQ(without_time(ours.out), report) << what;
    const Bytes output = read_file(dir / "out");
    EXPECT_TRUE(output == ref.output)
        << what << ": outputs differ (" << output.size() << " vs " << ref.output.size()
        << " bytes)";
}

Bytes compressed(const Bytes& input) {
    TempDir dir;
    write_file(dir / "in", input);
    return run_one(reference_bin, "c", dir, "in", "out").output;
}

std::mt19937 rng(20261222);

Bytes random_bytes(std::size_t n) { return sample_data::random_bytes<Bytes>(rng, n); }

// Few symbols, very unequal: probabilities run to the ends of their range.
Bytes skewed_bytes(std::size_t n) { return sample_data::skewed_bytes<Bytes>(rng, n, 0.6); }

Bytes runs(std::size_t n) {
    Bytes b;
    while (b.size() < n) b.append(1 + rng() % 3000, static_cast<char>(rng() & 0xFF));
    b.resize(n);
    return b;
}

Bytes text(std::size_t n) {
    static const char* words[] = {"the ", "coder ", "keeps ", "an ", "interval ", "and ",
                                  "splits ", "it\n", "at ", "xmid, ", "bit ", "by ", "bit. "};
    Bytes b;
    while (b.size() < n) b += words[rng() % std::size(words)];
    b.resize(n);
    return b;
}

TEST(Differential, CompressionOfAssortedInputs) {
    // Sizes around the program's block size catch refill and drain slips.
    const std::size_t sizes[] = {0, 1, 2, 7, 100, 4095, 65535, 65536, 65537, 200001};
    for (std::size_t n : sizes) {
        expect_same("c", random_bytes(n), "random " + std::to_string(n));
        expect_same("c", skewed_bytes(n), "skewed " + std::to_string(n));
    }
    expect_same("c", runs(300000), "runs");
    expect_same("c", text(300000), "text");
    expect_same("c", Bytes(150000, '\0'), "zeros");
    expect_same("c", Bytes(150000, '\xFF'), "ones");
}

TEST(Differential, DecodingOfSoundStreams) {
    for (const Bytes& input : {text(250000), runs(250000), skewed_bytes(70000), random_bytes(70000)}) {
        const Bytes stream = compressed(input);
        TempDir dir;
        write_file(dir / "in", stream);
        const RunResult r = run(tenvik_bin, {"d", "in", "out"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;  // a whole stream is never refused
        EXPECT_TRUE(read_file(dir / "out") == input);
        expect_same("d", stream, "sound stream of " + std::to_string(input.size()));
    }
}

TEST(Differential, DecodingOfForeignBytes) {
    for (std::size_t n : {1, 2, 3, 4, 5, 8, 16, 100, 1000, 70000})
        for (int k = 0; k < 3; ++k)
            expect_same("d", random_bytes(n), "random stream " + std::to_string(n));
    expect_same("d", Bytes(100, '\xFF'), "FF bytes");
    expect_same("d", Bytes(70000, '\xFF'), "many FF bytes");
    expect_same("d", Bytes(70000, '\0'), "zero bytes");
}

TEST(Differential, DecodingOfDamagedTruncatedAndPaddedStreams) {
    const Bytes stream = compressed(text(120000));
    for (int k = 0; k < 6; ++k) {
        Bytes damaged = stream;
        const std::size_t at = rng() % damaged.size();
        damaged[at] = static_cast<char>(damaged[at] ^ (1 + rng() % 255));
        expect_same("d", damaged, "damaged at " + std::to_string(at));
    }
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{3}, stream.size() / 2,
                            stream.size() - 4, stream.size() - 1})
        expect_same("d", stream.substr(0, cut), "cut at " + std::to_string(cut));
    expect_same("d", stream + Bytes(3, '\0'), "three zeros after");
    expect_same("d", stream + Bytes(10, '\0'), "ten zeros after");
    for (int k = 0; k < 4; ++k) expect_same("d", stream + random_bytes(1 + rng() % 64), "padded");
}

// The decoder reads from its buffer while a whole restored byte's worth of
// input (36 bytes) is there and byte by byte near the end of a block and of
// the input; these streams end on either side of those points, and some
// decode to megabytes from a few kilobytes.
TEST(Differential, DecodingAcrossBlockEndsAndFarPastTheInput) {
    for (std::size_t n = 65536 - 40; n <= 65536 + 40; n += 9)
        expect_same("d", random_bytes(n), "random stream " + std::to_string(n));
    const Bytes stream = compressed(random_bytes(65536 + 700));
    expect_same("d", stream, "sound stream across a block end");
    expect_same("d", Bytes(40000, '\xFF'), "FF bytes decoding to megabytes");
    expect_same("d", compressed(runs(20000)) + Bytes(20000, '\xFF'), "stream then FF bytes");
    expect_same("d", Bytes(30000, '\x80') + Bytes(3000, '\xFF'), "80 bytes then FF bytes");
}

}  // namespace
}  // namespace tenvik_test

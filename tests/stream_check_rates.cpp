// SPDX-License-Identifier: MIT
// How often the whole-stream check notices a damaged file.
//
//     tenvik_stream_check_rates [inputs]     (default 20000)
//
// Compresses that many random inputs and damages each compressed stream in
// the usual ways (one byte changed, cut short, bytes appended, ...), then
// decodes every variant twice: with the reference coder, whose verdict
// comes from its plain count of reads against the file's length, and with
// the engine that the program uses.  It prints, for each kind of damage, the
// share of files that the check flags, and exits 1 if the two decoders ever
// disagree or a whole stream is ever flagged.  With a small count it serves
// as a test; with the default it gives the figures in docs/format.md.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reference/memory_file.hpp"
#include "reference/reference_coder.hpp"
#include "sample_data.hpp"

namespace {

using Bytes = std::string;
std::mt19937 rng(7331);

const std::uint8_t* data(const Bytes& b) { return reinterpret_cast<const std::uint8_t*>(b.data()); }

Bytes random_input() {
    const std::size_t n = rng() % 2000;
    switch (rng() % 3) {
    case 0:
        return sample_data::random_bytes<Bytes>(rng, n);
    case 1:
        return sample_data::skewed_bytes<Bytes>(rng, n, 0.3);
    default: {
        static const char* words[] = {"a ", "stream ", "reads ", "three ", "zeros\n", "past ",
                                      "its ", "end. "};
        Bytes text;
        while (text.size() < n) text += words[rng() % std::size(words)];
        text.resize(n);
        return text;
    }
    }
}

struct Kind {
    const char* name;
    Bytes (*damage)(const Bytes& stream);  // empty result: not applicable
    long tried = 0;
    long flagged = 0;
};

std::size_t below(std::size_t n) { return n == 0 ? 0 : rng() % n; }

Bytes whole(const Bytes& s) { return s; }
Bytes one_byte_changed(const Bytes& s) {
    Bytes d = s;
    d[below(d.size())] ^= static_cast<char>(1 + rng() % 255);
    return d;
}
Bytes cut_by_one_to_three(const Bytes& s) {
    const std::size_t cut = 1 + rng() % 3;
    return cut < s.size() ? s.substr(0, s.size() - cut) : Bytes();
}
Bytes cut_at_random_point(const Bytes& s) { return s.size() > 1 ? s.substr(0, 1 + below(s.size() - 1)) : Bytes(); }
Bytes one_byte_appended(const Bytes& s) { return s + static_cast<char>(rng() & 0xFF); }
Bytes zeros_appended(const Bytes& s) { return s + Bytes(1 + rng() % 16, '\0'); }
Bytes random_junk(const Bytes&) { return sample_data::random_bytes<Bytes>(rng, 1 + rng() % 2000); }

}  // namespace

int main(int argc, char** argv) {
    const long inputs = argc > 1 ? std::atol(argv[1]) : 20000;
    std::vector<Kind> kinds = {{"whole stream (false alarms)", whole},
                               {"one byte changed", one_byte_changed},
                               {"cut short by 1 to 3 bytes", cut_by_one_to_three},
                               {"cut at a random point", cut_at_random_point},
                               {"one byte appended", one_byte_appended},
                               {"1 to 16 zeros appended", zeros_appended},
                               {"random junk", random_junk}};
    bool sound = true;
    const auto judge = [&](const Bytes& file) {
        const test_io::Run ref =
            test_io::run_reference(reference::decompress_counting_reads, data(file), file.size());
        const test_io::Run ours = test_io::run_engine(tenvik::decompress_file, data(file), file.size());
        if (ours.end != ref.end || ours.output != ref.output) sound = false;
        return *ref.end != tenvik::StreamEnd::whole;
    };
    for (long i = 0; i < inputs; ++i) {
        const Bytes input = random_input();
        const Bytes stream =
            test_io::run_reference(reference::compress_file, data(input), input.size()).output;
        for (Kind& kind : kinds) {
            const Bytes file = kind.damage(stream);
            if (file.empty() || (file == stream && kind.damage != whole)) continue;
            ++kind.tried;
            if (judge(file)) ++kind.flagged;
        }
    }
    const bool empty_flagged = judge(Bytes());

    std::printf("%ld random inputs of up to 2000 bytes (random, skewed, text)\n\n", inputs);
    std::printf("| damage | files | flagged |\n|---|---:|---:|\n");
    for (const Kind& kind : kinds)
        std::printf("| %s | %ld | %.1f %% |\n", kind.name, kind.tried,
                    kind.tried ? 100.0 * static_cast<double>(kind.flagged) / static_cast<double>(kind.tried) : 0.0);
    std::printf("| the empty file | 1 | %s |\n", empty_flagged ? "100.0 %" : "0.0 %");
    const bool no_false_alarm = kinds[0].flagged == 0;
    if (!sound) std::printf("\nFAIL: the engine and the reference disagree\n");
    if (!no_false_alarm) std::printf("\nFAIL: a whole stream was flagged\n");
    return sound && no_false_alarm && empty_flagged ? 0 : 1;
}

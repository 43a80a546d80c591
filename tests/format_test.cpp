// SPDX-License-Identifier: MIT
// The compressed format, byte for byte, through the real program: known
// inputs and the exact files they compress to, and known streams (sound,
// truncated, padded, foreign) and exactly what they decode to and how much
// of them the decoder consumed.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "restore_failure.hpp"

namespace tenvik_test {
namespace {

const Bytes old_output = "an older file, which a failed restore must leave as it was";

Bytes repeat(const std::string& hex, std::size_t times) {
    Bytes one = from_hex(hex), all;
    for (std::size_t i = 0; i < times; ++i) all += one;
    return all;
}

Bytes ascending_bytes() {
    Bytes all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    return all;
}

struct FormatCase {
    const char* name;
    Bytes input;
    Bytes compressed;
};

const std::vector<FormatCase>& format_cases() {
    static const std::vector<FormatCase> cases = {
        {"empty", "", from_hex("7F")},
        {"one_61", from_hex("61"), from_hex("CF")},
        {"one_00", from_hex("00"), from_hex("FF BD")},
        {"one_FF", from_hex("FF"), from_hex("80")},
        {"abc", from_hex("61 62 63"), from_hex("CF 66 40 1F")},
        {"ten_61", repeat("61", 10), from_hex("CF 66 93 89 9B 22 AB 7D 69 18")},
        // Two bits of the fourth byte are coded in an interval narrower than
        // 4096, where the split sits on x1 and one encode writes four bytes.
        {"narrow_mid_stream", from_hex("76 36 33 A1 D1 80 7C"),
         from_hex("C4 F1 FF F9 62 F4 44 E8 D9")},
        // The end flag itself writes a byte before the closing byte.
        {"end_flag_writes", from_hex("62 62 61"), from_hex("CE E6 48 F8")},
        // The end flag is coded in an interval narrower than 4096.
        {"narrow_end_flag", from_hex("65 61 63 61 61 63 20 62 63 61 62 61"),
         from_hex("CD 66 91 F5 77 98 CB 79 27 43 FF F9 34 FF")},
        {"zeros_4096", repeat("00", 4096), repeat("FF", 79) + from_hex("EE 46")},
        {"ff_2000", repeat("FF", 2000),
         from_hex("80 3E 1F B3 02 1F 5C CD FA 2F A7 1C 16 E9 BA F4 16 A8 F4 4F 72 B9 22 54 7E "
                  "60 1A 52 12 79 79 7A 29 9B 8F 13 7C B6 B6 21 8F 4D A1 B3 4D 19 02 96 1C 32 "
                  "BF E5 72 F3 81")},
        {"all_bytes_ascending", ascending_bytes(),
         from_hex("FF FF AB 0C 0C EA 5A 07 05 4A 57 78 CA BD 16 EE DE 07 49 3D A1 DB A2 4F 8E "
                  "5F 12 0D 1B 45 97 0C 57 B1 0B 9C 4D 10 72 D3 5D EA AE 1D D1 8B 19 81 B3 1C "
                  "37 54 6F CD 9E 8D 72 3F 21 8B 63 B2 5D 7C B0 7D F3 DB BD B0 7D 1A 3C D4 A9 "
                  "29 0E 97 86 B5 AF AC AC 7D D7 62 CD 7E AE 4B 98 AE 72 FF 73 5F 2B 2B 18 FE "
                  "53 CE 72 1B 6E 47 97 99 D8 9A B9 87 CA F4 76 73 D0 54 77 F5 26 D6 78 F9 96 "
                  "CB 1D 75 B0 06 19 11 B7 D4 54 27 E1 41 F8 64 12 42 D9 E8 38 BB 28 87 5A 6C "
                  "6A 72 98 D7 04 E1 47 27 B5 18 B2 EF 36 2C 1A 36 94 D9 3C 02 CC AE 2F DA BA "
                  "B1 3F 47 7F C3 21 A8 BC C8 69 EA 59 0E 2A 27 8C 22 7B 39 0C B2 C2 68 08 21 "
                  "8E 38 F6 32 DF CB B1 B8 F2 D2 DE AA 40 DE 8C 0B 8A 81 76 FF 1A F1 7F 3E 6A "
                  "8D 9A")},
    };
    return cases;
}

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class Format : public ::testing::TestWithParam<FormatCase> {};

// Each input compresses to exactly its file, the report counts both, and the
// file restores exactly the input, consuming all of it and no more.
TEST_P(Format, CompressesToTheExactBytesAndRestores) {
    const FormatCase& c = GetParam();
    TempDir dir;
    write_file(dir / "in", c.input);

    const RunResult packed = run(tenvik_bin, {"c", "in", "in.tv"}, dir.path());
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.err, "");
    EXPECT_EQ(without_time(packed.out),
              report("in", static_cast<long>(c.input.size()), "in.tv",
                     static_cast<long>(c.compressed.size())));
    EXPECT_EQ(to_hex(read_file(dir / "in.tv")), to_hex(c.compressed));

    const RunResult unpacked = run(tenvik_bin, {"d", "in.tv", "out"}, dir.path());
    EXPECT_EQ(unpacked.status, 0);
    EXPECT_EQ(unpacked.err, "");
    EXPECT_EQ(without_time(unpacked.out),
              report("in.tv", static_cast<long>(c.compressed.size()), "out",
                     static_cast<long>(c.input.size())));
    EXPECT_TRUE(read_file(dir / "out") == c.input);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Format, ::testing::ValuesIn(format_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every one-byte input b compresses to FF - (b >> 1), followed by BD when b
// is even: this pins the first two probabilities of every path of the tree.
TEST(Format, EveryOneByteInput) {
    TempDir dir;
    for (int b = 0; b < 256; ++b) {
        write_file(dir / "in", Bytes(1, static_cast<char>(b)));
        const RunResult r = run(tenvik_bin, {"c", "in", "in.tv"}, dir.path());
        ASSERT_EQ(r.status, 0) << b;
        Bytes expected(1, static_cast<char>(0xFF - (b >> 1)));
        if (b % 2 == 0) expected += from_hex("BD");
        EXPECT_EQ(to_hex(read_file(dir / "in.tv")), to_hex(expected)) << "byte " << b;
    }
}

struct DecodeCase {
    const char* name;
    Bytes stream;
    Bytes restored;
    long consumed;  // the first count of the report
    Verdict verdict;
};

const std::vector<DecodeCase>& decode_cases() {
    using enum Verdict;
    static const std::vector<DecodeCase> cases = {
        // Four reads meet the end at once; the first flag decodes as the end.
        // A whole stream is never empty, so an empty file is cut short.
        {"empty", "", "", 0, past_end},
        {"one_7F", from_hex("7F"), "", 1, whole},
        {"one_CF", from_hex("CF"), from_hex("61"), 1, whole},
        {"one_80", from_hex("80"), from_hex("FF"), 1, whole},
        {"ff_bd", from_hex("FF BD"), from_hex("00"), 2, whole},
        {"abc", from_hex("CF 66 40 1F"), from_hex("61 62 63"), 4, whole},
        // The code value equal to the first split point decodes as a 1.
        {"x_equals_first_split", from_hex("7F FF F8 00"), "", 4, before_end},
        {"x_just_above_first_split", from_hex("7F FF F8 01"), from_hex("FF"), 4, before_end},
        // Bytes after a stream are read in place of the zero fill: 7F alone
        // is the empty stream, but followed by FF F8 01 it is the one above.
        {"padded_with_zeros", from_hex("7F 00 00 00"), "", 4, before_end},
        {"padded_sound_stream", from_hex("CF 66 40 1F 00 00 00 00 00"), from_hex("61 62 63"), 7,
         before_end},
        {"padded_read_to_the_end", from_hex("CF 66 93 89 9B 22 AB 7D 69 18 01 02 03"),
         repeat("61", 10), 13, before_end},
        {"ten_zeros_reads_four", repeat("00", 10), "", 4, before_end},
        // Truncated: the missing bytes read as zeros, and decoding still ends.
        // and once the zeros decide, bytes that were never compressed follow.
        {"truncated_ten_61", from_hex("CF 66 93 89 9B"),
         repeat("61", 5) + from_hex("F1 40") + repeat("00", 106) + from_hex("0F"), 5, past_end},
    };
    return cases;
}

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class Decode : public ::testing::TestWithParam<DecodeCase> {};

// A restore whose input is not one whole stream fails: the message, status
// 1, no report, and a file under the output's name is left as it was.  The
// bytes it restored still reach standard output when that is the output.
TEST_P(Decode, RestoresExactlyAndConsumesExactly) {
    const DecodeCase& c = GetParam();
    TempDir dir;
    write_file(dir / "in.tv", c.stream);
    write_file(dir / "out", old_output);
    const RunResult r = run(tenvik_bin, {"d", "in.tv", "out"}, dir.path());
    const std::string failure = restore_failure("in.tv", c.verdict);
    EXPECT_EQ(r.err, failure);
    if (c.verdict == Verdict::whole) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(without_time(r.out),
                  report("in.tv", c.consumed, "out", static_cast<long>(c.restored.size())));
        EXPECT_EQ(to_hex(read_file(dir / "out")), to_hex(c.restored));
        return;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / "out"), old_output);
    const RunResult streamed = run(tenvik_bin, {"d", "in.tv", "/dev/stdout"}, dir.path());
    EXPECT_EQ(streamed.status, 1);
    EXPECT_EQ(streamed.err, failure);
    EXPECT_EQ(to_hex(streamed.out), to_hex(c.restored));
}

INSTANTIATE_TEST_SUITE_P(Streams, Decode, ::testing::ValuesIn(decode_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Foreign data can decode to far more than its length, and still ends.
TEST(Decode, HundredFFBytesGrowAndEnd) {
    TempDir dir;
    write_file(dir / "in.tv", repeat("FF", 100));
    const RunResult r = run(tenvik_bin, {"d", "in.tv", "/dev/stdout"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, restore_failure("in.tv", Verdict::past_end));
    const RunResult ref = run(reference_bin, {"d", "in.tv", "ref"}, dir.path());
    EXPECT_EQ(without_time(ref.out), report("in.tv", 100, "ref", 6137));
    EXPECT_EQ(r.out.size(), 6137u);
    EXPECT_TRUE(r.out == read_file(dir / "ref"));
}

// Whole streams and the usual ways a file stops being one: cut short,
// changed, padded, followed by another stream.  A whole one restores exactly
// as the reference coder restores it, with the same report and status 0.
// Any other fails, with its message and status 1, leaves the old output
// file as it was, and writes to standard output, when that is the output,
// exactly the bytes that the reference coder restores from it.
enum class Source { empty, one_byte, text, random };
enum class Damage { none, cut_last_byte, cut_in_middle, change_middle_byte, append_byte,
                    append_zeros, second_stream };

struct WholenessCase {
    const char* name;
    Source source;
    Damage damage;
    Verdict verdict;
    bool through_pipe = false;  // read as /dev/stdin from a pipe, not from the file
};

void PrintTo(const WholenessCase& c, std::ostream* os) { *os << c.name; }

Bytes source_bytes(Source source) {
    switch (source) {
    case Source::empty:
        return "";
    case Source::one_byte:
        return "a";
    case Source::text: {
        Bytes text;
        while (text.size() < 3000) text += "a whole stream reads three zeros past its end. ";
        return text;
    }
    case Source::random: {
        Bytes noise(5000, '\0');
        std::uint32_t s = 20261222;
        for (auto& c : noise) c = static_cast<char>((s = s * 1664525u + 1013904223u) >> 24);
        return noise;
    }
    }
    return "";
}

Bytes reference_compressed(const TempDir& dir, const Bytes& input) {
    write_file(dir / "plain", input);
    EXPECT_EQ(run(reference_bin, {"c", "plain", "packed"}, dir.path()).status, 0);
    return read_file(dir / "packed");
}

Bytes damaged(const TempDir& dir, const WholenessCase& c) {
    Bytes stream = reference_compressed(dir, source_bytes(c.source));
    switch (c.damage) {
    case Damage::none:
        break;
    case Damage::cut_last_byte:
        stream.pop_back();
        break;
    case Damage::cut_in_middle:
        stream.resize(stream.size() / 2);
        break;
    case Damage::change_middle_byte:
        stream[stream.size() / 2] = static_cast<char>(stream[stream.size() / 2] ^ 0x10);
        break;
    case Damage::append_byte:
        stream += '\x5A';
        break;
    case Damage::append_zeros:
        stream += Bytes(8, '\0');
        break;
    case Damage::second_stream:
        stream += reference_compressed(dir, source_bytes(Source::random));
        break;
    }
    return stream;
}

const std::vector<WholenessCase>& wholeness_cases() {
    using enum Verdict;
    using enum Source;
    using enum Damage;
    static const std::vector<WholenessCase> cases = {
        {"empty_whole", empty, none, whole},
        {"empty_cut_last_byte", empty, cut_last_byte, past_end},  // nothing is left
        {"empty_one_byte_appended", empty, append_byte, before_end},
        {"empty_zeros_appended", empty, append_zeros, before_end},
        {"one_byte_whole", one_byte, none, whole},
        {"one_byte_cut_last_byte", one_byte, cut_last_byte, past_end},
        {"one_byte_zeros_appended", one_byte, append_zeros, before_end},
        {"text_whole", text, none, whole},
        {"text_cut_last_byte", text, cut_last_byte, past_end},
        {"text_cut_in_middle", text, cut_in_middle, past_end},
        {"text_middle_byte_changed", text, change_middle_byte, before_end},
        // The byte read in place of the zero fill changes the last decisions,
        // and decoding runs on past the end of the file.
        {"text_one_byte_appended", text, append_byte, past_end},
        {"text_zeros_appended", text, append_zeros, before_end},
        {"text_then_another_stream", text, second_stream, before_end},
        {"random_whole", random, none, whole},
        {"random_cut_last_byte", random, cut_last_byte, past_end},
        {"random_cut_in_middle", random, cut_in_middle, past_end},
        {"random_middle_byte_changed", random, change_middle_byte, before_end},
        {"random_one_byte_appended", random, append_byte, before_end},
        {"random_zeros_appended", random, append_zeros, before_end},
        // From a pipe the verdict comes from what decoding read, without
        // waiting for more input to decide.
        {"pipe_text_whole", text, none, whole, true},
        {"pipe_text_cut_in_middle", text, cut_in_middle, past_end, true},
        {"pipe_text_then_another_stream", text, second_stream, before_end, true},
    };
    return cases;
}

class Wholeness : public ::testing::TestWithParam<WholenessCase> {};

TEST_P(Wholeness, FailsUnlessTheInputIsOneWholeStream) {
    const WholenessCase& c = GetParam();
    TempDir dir;
    write_file(dir / "in.tv", damaged(dir, c));
    write_file(dir / "out", old_output);
    const RunResult ref = run(reference_bin, {"d", "in.tv", "ref"}, dir.path());
    ASSERT_EQ(ref.status, 0);
    const Bytes restored = read_file(dir / "ref");
    // The reference names its output "ref"; the report is otherwise the same.
    std::string expected = without_time(ref.out);
    expected.replace(expected.find(" -> ref "), 8, " -> out ");

    // The shell's `cat` feeds the program's standard input, or the program
    // opens the file itself.
    const auto restore = [&](const std::string& output) {
        if (c.through_pipe)
            return run("/bin/sh",
                       {"-c", "cat in.tv | " + shell_words(tenvik_bin) + " d /dev/stdin \"$0\"",
                        output},
                       dir.path());
        return run(tenvik_bin, {"d", "in.tv", output}, dir.path());
    };
    const std::string input_name = c.through_pipe ? "/dev/stdin" : "in.tv";
    if (c.through_pipe) expected.replace(0, std::string("in.tv").size(), "/dev/stdin");
    const std::string failure = restore_failure(input_name, c.verdict);

    RunResult r = restore("out");
    EXPECT_EQ(r.err, failure);
    if (c.verdict == Verdict::whole) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(without_time(r.out), expected);
        EXPECT_TRUE(read_file(dir / "out") == restored);
        return;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir / "out"), old_output);

    r = restore("/dev/stdout");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, failure);
    EXPECT_TRUE(r.out == restored) << r.out.size() << " bytes, not " << restored.size();
}

INSTANTIATE_TEST_SUITE_P(Streams, Wholeness, ::testing::ValuesIn(wholeness_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tenvik_test

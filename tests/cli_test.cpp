// The command line as a user meets it: which calls are refused and how, what
// each one prints on stdout and stderr, its exit status, and what it leaves in
// the files before and after.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include <unistd.h>

#include "harness.hpp"

namespace tenvik_test {
namespace {

const std::string usage =
    "To compress:   tenvik c input output\n"
    "To decompress: tenvik d input output\n";

const Bytes abc = "abc";
const Bytes abc_packed = from_hex("CF 66 40 1F");
const Bytes old_output = "an older file, longer than anything a run here writes";

using Files = std::map<std::string, std::optional<Bytes>>;  // nullopt: must not exist

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    Files before;
    std::string out;  // exact, but a report line's time is compared as "T"
    std::string err;
    int status;
    Files after;
    std::function<void(const TempDir&)> setup = nullptr;  // links, directories
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

const std::vector<CliCase>& cli_cases() {
    static const std::vector<CliCase> cases = {
        // Refused command lines open nothing: an existing output keeps its bytes.
        {"no_arguments", {}, {}, usage, "", 1, {}},
        {"two_arguments", {"c", "in"}, {{"in", abc}}, usage, "", 1, {}},
        {"four_arguments", {"c", "in", "out", "more"}, {{"in", abc}, {"out", old_output}},
         usage, "", 1, {{"out", old_output}}},
        {"upper_case_mode", {"C", "in", "out"}, {{"in", abc}, {"out", old_output}}, usage, "", 1,
         {{"out", old_output}}},
        {"unknown_mode", {"x", "in", "out"}, {{"in", abc}}, usage, "", 1, {{"out", std::nullopt}}},
        {"empty_mode", {"", "in", "out"}, {{"in", abc}}, usage, "", 1, {{"out", std::nullopt}}},

        // Only the first letter of the mode counts.
        {"mode_word_compress", {"compress", "in", "out"}, {{"in", abc}},
         report("in", 3, "out", 4), "", 0, {{"out", abc_packed}}},
        {"mode_word_decompress", {"dx", "in.tv", "out"}, {{"in.tv", abc_packed}},
         report("in.tv", 4, "out", 3), "", 0, {{"out", abc}}},

        // The output is replaced entirely, and an empty input is an input.
        {"replaces_longer_output", {"c", "in", "out"}, {{"in", abc}, {"out", old_output}},
         report("in", 3, "out", 4), "", 0, {{"out", abc_packed}}},
        {"empty_input", {"c", "in", "out"}, {{"in", ""}}, report("in", 0, "out", 1), "", 0,
         {{"out", from_hex("7F")}}},
        // A whole stream is never empty: the run completes, with a warning.
        {"empty_compressed_input", {"d", "in", "out"}, {{"in", ""}}, report("in", 0, "out", 0),
         "in: compressed stream runs past the end of the file (truncated or damaged); the output "
         "is likely wrong from about where the file ends\n",
         0, {{"out", ""}}},

        // Names appear in the report exactly as typed.
        {"names_as_typed", {"c", "my file", "sub/../packed file"}, {{"my file", abc}},
         report("my file", 3, "sub/../packed file", 4), "", 0, {{"packed file", abc_packed}},
         [](const TempDir& d) { fs::create_directory(d / "sub"); }},

        // Files that cannot be opened: the perror form, and the input is
        // opened first, so a bad input never creates or empties the output.
        {"missing_input", {"c", "missing", "out"}, {}, "",
         "missing: No such file or directory\n", 1, {{"out", std::nullopt}}},
        {"missing_input_keeps_output", {"d", "missing", "out"}, {{"out", old_output}}, "",
         "missing: No such file or directory\n", 1, {{"out", old_output}}},
        {"empty_input_name", {"c", "", "out"}, {}, "", "No such file or directory\n", 1,
         {{"out", std::nullopt}}},
        {"output_in_missing_directory", {"c", "in", "nodir/out"}, {{"in", abc}}, "",
         "nodir/out: No such file or directory\n", 1, {{"in", abc}, {"nodir", std::nullopt}}},
        {"output_is_a_directory", {"c", "in", "dir"}, {{"in", abc}}, "", "dir: Is a directory\n",
         1, {}, [](const TempDir& d) { fs::create_directory(d / "dir"); }},

        // A directory is not an empty input.
        {"directory_input", {"c", "dir", "out"}, {{"out", old_output}}, "",
         "dir: Is a directory\n", 1, {{"out", old_output}},
         [](const TempDir& d) { fs::create_directory(d / "dir"); }},
        {"directory_input_creates_nothing", {"d", "dir", "out"}, {}, "",
         "dir: Is a directory\n", 1, {{"out", std::nullopt}},
         [](const TempDir& d) { fs::create_directory(d / "dir"); }},

        // Writing the output would destroy the input before it is read.
        {"same_name", {"c", "in", "in"}, {{"in", abc}}, "",
         "in: Input and output are the same file\n", 1, {{"in", abc}}},
        {"same_file_other_spelling", {"d", "in", "./in"}, {{"in", abc_packed}}, "",
         "./in: Input and output are the same file\n", 1, {{"in", abc_packed}}},
        {"same_file_hard_link", {"c", "in", "link"}, {{"in", abc}}, "",
         "link: Input and output are the same file\n", 1, {{"in", abc}, {"link", abc}},
         [](const TempDir& d) { fs::create_hard_link(d / "in", d / "link"); }},
        {"same_file_symbolic_link", {"c", "link", "in"}, {{"in", abc}}, "",
         "in: Input and output are the same file\n", 1, {{"in", abc}},
         [](const TempDir& d) { fs::create_symlink("in", d / "link"); }},

        // Devices: /dev/null takes everything; /dev/full fails every write,
        // which is an error and not a completed run.  Devices are not removed.
        {"null_device_output", {"c", "in", "/dev/null"}, {{"in", abc}},
         report("in", 3, "/dev/null", 4), "", 0, {}},
        {"null_device_input", {"c", "/dev/null", "out"}, {}, report("/dev/null", 0, "out", 1),
         "", 0, {{"out", from_hex("7F")}}},
        {"full_device_compress", {"c", "in", "/dev/full"}, {{"in", abc}}, "",
         "/dev/full: No space left on device\n", 1, {{"in", abc}}},
        {"full_device_decompress", {"d", "in", "/dev/full"}, {{"in", abc_packed}}, "",
         "/dev/full: No space left on device\n", 1, {{"in", abc_packed}}},
    };
    return cases;
}

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, Outcome) {
    const CliCase& c = GetParam();
    TempDir dir;
    for (const auto& [name, contents] : c.before)
        if (contents) write_file(dir / name, *contents);
    if (c.setup) c.setup(dir);

    const RunResult r = run(tenvik_bin, c.args, dir.path());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(without_time(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
    for (const auto& [name, contents] : c.after) {
        if (!contents) {
            EXPECT_FALSE(path_exists(dir / name)) << name << " should not exist";
        } else {
            ASSERT_TRUE(path_exists(dir / name)) << name << " should exist";
            EXPECT_EQ(to_hex(read_file(dir / name)), to_hex(*contents)) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(cli_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Permissions: root may read and write anything, so when the tests run as
// root (as in CI) the program runs as user nobody.
TEST(CommandLineAccess, UnreadableInputAndUnwritableOutput) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);  // let nobody in
    write_file(dir / "in", abc);
    write_file(dir / "locked", abc);
    write_file(dir / "old", old_output);
    fs::permissions(dir / "locked", fs::perms::none);
    fs::create_directory(dir / "shut");
    fs::permissions(dir / "shut", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "old", fs::perms::all);
    Options nobody;
    nobody.as_nobody = true;
    // The build tree may lie where nobody may not go; a copy here can be run.
    const std::string program = (dir / "tenvik").string();
    fs::copy_file(tenvik_bin, program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);

    // An unreadable input is refused before the output is created or emptied.
    RunResult r = run(program, {"c", "locked", "old"}, dir.path(), nobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "locked: Permission denied\n");
    EXPECT_EQ(read_file(dir / "old"), old_output);

    r = run(program, {"c", "in", "locked"}, dir.path(), nobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "locked: Permission denied\n");

    r = run(program, {"c", "in", "shut/out"}, dir.path(), nobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "shut/out: Permission denied\n");
    EXPECT_FALSE(path_exists(dir / "shut/out"));
}

// The coder's interval check must survive a Release build, which turns off
// the standard assert; its text is in the program.
TEST(CommandLineBuild, IntervalCheckIsCompiledIn) {
    EXPECT_NE(read_file(tenvik_bin).find("xmid >= x1 && xmid < x2"), std::string::npos);
}

}  // namespace
}  // namespace tenvik_test

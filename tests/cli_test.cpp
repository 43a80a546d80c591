// SPDX-License-Identifier: MIT
// The command line as a user meets it: which calls are refused and how, what
// each one prints on stdout and stderr, its exit status, and what it leaves in
// the files before and after.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.hpp"
#include "restore_failure.hpp"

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
    std::vector<std::string> args = {};
    Files before = {};
    std::string out = {};  // exact, but a report line's time is compared as "T"
    std::string err = {};
    int status = 0;
    Files after = {};
    std::function<void(const TempDir&)> setup = nullptr;  // links, directories
    std::function<void(const TempDir&)> check = nullptr;  // what `after` cannot say
};

void keeps_link(const TempDir& d, const char* link, const char* target) {
    EXPECT_TRUE(fs::is_symlink(d / link)) << link << " is no longer a link";
    EXPECT_EQ(fs::read_symlink(d / link), target);
}

// Every file in `dir` and below that looks like one of tenvik's temporary
// files, ".NAME.tenvik-XXXXXX".
std::vector<std::string> temporaries_below(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 1 && name[0] == '.' && name.find(".tenvik-") != std::string::npos)
            found.push_back(entry.path().lexically_relative(dir).string());
    }
    return found;
}

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

void write_files(const TempDir& dir, const Files& files) {
    for (const auto& [name, contents] : files)
        if (contents) write_file(dir / name, *contents);
}

// Each file holds exactly its bytes, or does not exist.
void expect_files(const TempDir& dir, const Files& files) {
    for (const auto& [name, contents] : files) {
        if (!contents) {
            EXPECT_FALSE(path_exists(dir / name)) << name << " should not exist";
        } else if (path_exists(dir / name)) {
            EXPECT_EQ(to_hex(read_file(dir / name)), to_hex(*contents)) << name;
        } else {
            ADD_FAILURE() << name << " should exist";
        }
    }
}

const std::vector<CliCase>& cli_cases() {
    static const std::vector<CliCase> cases = {
        // Refused command lines open nothing: an existing output keeps its bytes.
        {.name = "no_arguments", .out = usage, .status = 1},
        {.name = "two_arguments", .args = {"c", "in"}, .before = {{"in", abc}}, .out = usage,
         .status = 1},
        {.name = "four_arguments", .args = {"c", "in", "out", "more"},
         .before = {{"in", abc}, {"out", old_output}}, .out = usage, .status = 1,
         .after = {{"out", old_output}}},
        {.name = "upper_case_mode", .args = {"C", "in", "out"},
         .before = {{"in", abc}, {"out", old_output}}, .out = usage, .status = 1,
         .after = {{"out", old_output}}},
        {.name = "unknown_mode", .args = {"x", "in", "out"}, .before = {{"in", abc}}, .out = usage,
         .status = 1, .after = {{"out", std::nullopt}}},
        {.name = "empty_mode", .args = {"", "in", "out"}, .before = {{"in", abc}}, .out = usage,
         .status = 1, .after = {{"out", std::nullopt}}},

        // Only the first letter of the mode counts.
        {.name = "mode_word_compress", .args = {"compress", "in", "out"}, .before = {{"in", abc}},
         .out = report("in", 3, "out", 4), .status = 0, .after = {{"out", abc_packed}}},
        {.name = "mode_word_decompress", .args = {"dx", "in.tv", "out"},
         .before = {{"in.tv", abc_packed}}, .out = report("in.tv", 4, "out", 3), .status = 0,
         .after = {{"out", abc}}},

        // The output is replaced entirely, and an empty input is an input.
        {.name = "replaces_longer_output", .args = {"c", "in", "out"},
         .before = {{"in", abc}, {"out", old_output}}, .out = report("in", 3, "out", 4),
         .status = 0, .after = {{"out", abc_packed}}},
        {.name = "empty_input", .args = {"c", "in", "out"}, .before = {{"in", ""}},
         .out = report("in", 0, "out", 1), .status = 0, .after = {{"out", from_hex("7F")}}},
        // A whole stream is never empty: the restore fails, creating nothing.
        {.name = "empty_compressed_input", .args = {"d", "in", "out"}, .before = {{"in", ""}},
         .err = restore_failure("in", Verdict::past_end), .status = 1,
         .after = {{"out", std::nullopt}}},
        // The names swapped by mistake: the only compressed copy is kept.
        {.name = "swapped_names", .args = {"d", "notes.txt", "notes.tv"},
         .before = {{"notes.txt", "some notes\n"}, {"notes.tv", from_hex("CF 66 40 1F")}},
         .err = restore_failure("notes.txt", Verdict::before_end), .status = 1,
         .after = {{"notes.tv", from_hex("CF 66 40 1F")}, {"notes.txt", "some notes\n"}}},

        // The output is a new file renamed over the old name: a symbolic
        // link stays a link, its target gets the result (created if the link
        // dangles), and another hard link of the old file keeps its content.
        {.name = "link_to_existing_file", .args = {"c", "in", "link"}, .before = {{"in", abc}},
         .out = report("in", 3, "link", 4), .status = 0, .after = {{"sub/real", abc_packed}},
         .setup = [](const TempDir& d) {
             fs::create_directory(d / "sub");
             write_file(d / "sub/real", old_output);
             fs::create_symlink("sub/real", d / "link");
         },
         .check = [](const TempDir& d) { keeps_link(d, "link", "sub/real"); }},
        {.name = "dangling_link", .args = {"d", "in", "link"}, .before = {{"in", abc_packed}},
         .out = report("in", 4, "link", 3), .status = 0, .after = {{"sub/new", abc}},
         .setup = [](const TempDir& d) {
             fs::create_directory(d / "sub");
             fs::create_symlink("sub/new", d / "link");
         },
         .check = [](const TempDir& d) { keeps_link(d, "link", "sub/new"); }},
        {.name = "chain_of_links", .args = {"c", "in", "first"},
         .before = {{"in", abc}, {"real", old_output}}, .out = report("in", 3, "first", 4),
         .status = 0, .after = {{"real", abc_packed}},
         .setup = [](const TempDir& d) {
             fs::create_symlink("second", d / "first");
             fs::create_symlink(d / "real", d / "second");  // an absolute one
         },
         .check = [](const TempDir& d) {
             keeps_link(d, "first", "second");
             keeps_link(d, "second", (d / "real").c_str());
         }},
        {.name = "hard_linked_output", .args = {"c", "in", "out"},
         .before = {{"in", abc}, {"out", old_output}}, .out = report("in", 3, "out", 4),
         .status = 0, .after = {{"out", abc_packed}, {"other", old_output}},
         .setup = [](const TempDir& d) { fs::create_hard_link(d / "out", d / "other"); }},

        // Names appear in the report exactly as typed.
        {.name = "names_as_typed", .args = {"c", "my file", "sub/../packed file"},
         .before = {{"my file", abc}}, .out = report("my file", 3, "sub/../packed file", 4),
         .status = 0, .after = {{"packed file", abc_packed}},
         .setup = [](const TempDir& d) { fs::create_directory(d / "sub"); }},

        // Files that cannot be opened: the perror form, and the input is
        // opened first, so a bad input never creates or empties the output.
        {.name = "missing_input", .args = {"c", "missing", "out"},
         .err = "missing: No such file or directory\n", .status = 1,
         .after = {{"out", std::nullopt}}},
        {.name = "missing_input_keeps_output", .args = {"d", "missing", "out"},
         .before = {{"out", old_output}}, .err = "missing: No such file or directory\n",
         .status = 1, .after = {{"out", old_output}}},
        {.name = "empty_input_name", .args = {"c", "", "out"}, .err = "No such file or directory\n",
         .status = 1, .after = {{"out", std::nullopt}}},
        {.name = "output_in_missing_directory", .args = {"c", "in", "nodir/out"},
         .before = {{"in", abc}}, .err = "nodir/out: No such file or directory\n", .status = 1,
         .after = {{"in", abc}, {"nodir", std::nullopt}}},
        {.name = "output_is_a_directory", .args = {"c", "in", "dir"}, .before = {{"in", abc}},
         .err = "dir: Is a directory\n", .status = 1,
         .setup = [](const TempDir& d) { fs::create_directory(d / "dir"); }},

        // A directory is not an empty input.
        {.name = "directory_input", .args = {"c", "dir", "out"}, .before = {{"out", old_output}},
         .err = "dir: Is a directory\n", .status = 1, .after = {{"out", old_output}},
         .setup = [](const TempDir& d) { fs::create_directory(d / "dir"); }},
        {.name = "directory_input_creates_nothing", .args = {"d", "dir", "out"},
         .err = "dir: Is a directory\n", .status = 1, .after = {{"out", std::nullopt}},
         .setup = [](const TempDir& d) { fs::create_directory(d / "dir"); }},

        // Writing the output would destroy the input before it is read.
        {.name = "same_name", .args = {"c", "in", "in"}, .before = {{"in", abc}},
         .err = "in: Input and output are the same file\n", .status = 1, .after = {{"in", abc}}},
        {.name = "same_file_other_spelling", .args = {"d", "in", "./in"},
         .before = {{"in", abc_packed}}, .err = "./in: Input and output are the same file\n",
         .status = 1, .after = {{"in", abc_packed}}},
        {.name = "same_file_hard_link", .args = {"c", "in", "link"}, .before = {{"in", abc}},
         .err = "link: Input and output are the same file\n", .status = 1,
         .after = {{"in", abc}, {"link", abc}},
         .setup = [](const TempDir& d) { fs::create_hard_link(d / "in", d / "link"); }},
        {.name = "same_file_symbolic_link", .args = {"c", "link", "in"}, .before = {{"in", abc}},
         .err = "in: Input and output are the same file\n", .status = 1, .after = {{"in", abc}},
         .setup = [](const TempDir& d) { fs::create_symlink("in", d / "link"); }},

        // Devices: /dev/null takes everything; /dev/full fails every write,
        // which is an error and not a completed run.  Devices are not removed.
        {.name = "null_device_output", .args = {"c", "in", "/dev/null"}, .before = {{"in", abc}},
         .out = report("in", 3, "/dev/null", 4), .status = 0},
        {.name = "null_device_input", .args = {"c", "/dev/null", "out"},
         .out = report("/dev/null", 0, "out", 1), .status = 0, .after = {{"out", from_hex("7F")}}},
        {.name = "full_device_compress", .args = {"c", "in", "/dev/full"}, .before = {{"in", abc}},
         .err = "/dev/full: No space left on device\n", .status = 1, .after = {{"in", abc}}},
        {.name = "full_device_decompress", .args = {"d", "in", "/dev/full"},
         .before = {{"in", abc_packed}}, .err = "/dev/full: No space left on device\n", .status = 1,
         .after = {{"in", abc_packed}}},
        {.name = "output_is_the_input_through_a_link", .args = {"d", "in", "link"},
         .before = {{"in", abc_packed}}, .err = "link: Input and output are the same file\n",
         .status = 1, .after = {{"in", abc_packed}},
         .setup = [](const TempDir& d) { fs::create_symlink("in", d / "link"); },
         .check = [](const TempDir& d) { keeps_link(d, "link", "in"); }},
    };
    return cases;
}

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, Outcome) {
    const CliCase& c = GetParam();
    TempDir dir;
    write_files(dir, c.before);
    if (c.setup) c.setup(dir);

    const RunResult r = run(tenvik_bin, c.args, dir.path());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(without_time(r.out), c.out);
    EXPECT_EQ(r.err, c.err);
    expect_files(dir, c.after);
    if (c.check) c.check(dir);
    EXPECT_EQ(temporaries_below(dir.path()), std::vector<std::string>{});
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

    // The user's own read-only file, in a directory where a new file could
    // be made and renamed over it: refused all the same, nothing changed.
    write_file(dir / "mine", old_output);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dir / "mine").c_str(), nobody_uid, nobody_uid), 0);
    }
    fs::permissions(dir / "mine", fs::perms::owner_read | fs::perms::group_read |
                                      fs::perms::others_read);
    r = run(program, {"c", "in", "mine"}, dir.path(), nobody);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mine: Permission denied\n");
    EXPECT_EQ(read_file(dir / "mine"), old_output);
    EXPECT_EQ(temporaries_below(dir.path()), std::vector<std::string>{});
}

// Replacing an existing file keeps its permission bits, and its owner and
// group where the run may set them (root may); a new file gets the usual
// 0666 less the umask.
TEST(CommandLineReplace, KeepsModeAndOwner) {
    TempDir dir;
    write_file(dir / "in", abc);
    for (const mode_t mode : {mode_t{0640}, mode_t{0751}, mode_t{0604}}) {
        write_file(dir / "out", old_output);
        ASSERT_EQ(::chmod((dir / "out").c_str(), mode), 0);
        const bool as_root = ::geteuid() == 0;
        if (as_root) {
            ASSERT_EQ(::chown((dir / "out").c_str(), nobody_uid, nobody_uid), 0);
        }
        const RunResult r = run(tenvik_bin, {"c", "in", "out"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat after {};
        ASSERT_EQ(::stat((dir / "out").c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode);
        if (as_root) {
            EXPECT_EQ(after.st_uid, nobody_uid);
            EXPECT_EQ(after.st_gid, nobody_uid);
        }
        EXPECT_EQ(read_file(dir / "out"), abc_packed);
    }
    // In a sticky directory (as /tmp) another user's file is not replaced
    // behind the directory's rules: it is written in place, as before.
    if (::geteuid() == 0) {
        fs::create_directory(dir / "sticky");
        fs::permissions(dir / "sticky", fs::perms::all | fs::perms::sticky_bit);
        write_file(dir / "sticky/theirs", old_output);
        ASSERT_EQ(::chown((dir / "sticky/theirs").c_str(), nobody_uid, nobody_uid), 0);
        struct stat before {}, after {};
        ASSERT_EQ(::stat((dir / "sticky/theirs").c_str(), &before), 0);
        const RunResult r = run(tenvik_bin, {"c", "in", "sticky/theirs"}, dir.path());
        ASSERT_EQ(::stat((dir / "sticky/theirs").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        // With fs.protected_regular on, the kernel refuses even root there.
        const bool protected_regular = fs::exists("/proc/sys/fs/protected_regular") &&
                                       read_file("/proc/sys/fs/protected_regular") != "0\n";
        if (protected_regular) {
            EXPECT_EQ(r.err, "sticky/theirs: Permission denied\n");
            EXPECT_EQ(read_file(dir / "sticky/theirs"), old_output);
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(read_file(dir / "sticky/theirs"), abc_packed);
        }
    }
    const mode_t umask_now = ::umask(022);
    ::umask(umask_now);
    EXPECT_EQ(run(tenvik_bin, {"c", "in", "new"}, dir.path()).status, 0);
    struct stat created {};
    ASSERT_EQ(::stat((dir / "new").c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 07777, 0666 & ~umask_now);
}

// Standard output as the output itself, under /dev/stdout or its own name:
// the report line goes to standard error instead, so that the data stays
// exactly the data.  /dev/null twice keeps the report where it always was.
struct StdoutCase {
    const char* name;
    std::vector<std::string> args = {};
    const char* stdout_file = nullptr;  // standard output goes to this file, or nullptr: a pipe
    Bytes data = {};                    // what must arrive there
    std::string err = {};
};

void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

class CommandLineStdout : public ::testing::TestWithParam<StdoutCase> {};

TEST_P(CommandLineStdout, ReportStaysOutOfTheData) {
    const StdoutCase& c = GetParam();
    TempDir dir;
    write_file(dir / "in", abc);
    write_file(dir / "in.tv", abc_packed);
    const std::string out_path = c.stdout_file == nullptr ? "" : (dir / c.stdout_file).string();
    int ends[2] = {-1, -1};  // a pipe's, or just the file's in [1]
    if (c.stdout_file != nullptr) {
        ends[1] = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else {
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    }
    ASSERT_GE(ends[1], 0);
    Options options;
    options.stdout_fd = ends[1];
    const Child child = start(tenvik_bin, c.args, dir.path(), options);
    ::close(ends[1]);
    Bytes piped;
    if (ends[0] >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(ends[0], buf, sizeof buf)) > 0) piped.append(buf, static_cast<std::size_t>(n));
        ::close(ends[0]);
    }
    const RunResult r = finish(child);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(without_time(r.err), c.err);
    const Bytes arrived = c.stdout_file == nullptr ? piped : read_file(out_path);
    EXPECT_EQ(to_hex(arrived), to_hex(c.data));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineStdout,
    ::testing::Values(
        StdoutCase{.name = "dev_stdout_to_a_file", .args = {"c", "in", "/dev/stdout"},
         .stdout_file = "f", .data = abc_packed, .err = report("in", 3, "/dev/stdout", 4)},
        StdoutCase{.name = "dev_stdout_to_a_pipe", .args = {"d", "in.tv", "/dev/stdout"},
         .stdout_file = nullptr, .data = abc, .err = report("in.tv", 4, "/dev/stdout", 3)},
        StdoutCase{.name = "stdout_to_the_output_by_name", .args = {"c", "in", "out"},
         .stdout_file = "out", .data = abc_packed, .err = report("in", 3, "out", 4)},
        StdoutCase{.name = "null_device_twice", .args = {"c", "in", "/dev/null"},
         .stdout_file = "/dev/null", .data = "", .err = ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Standard input and output are the descriptors they name, used as a
// filter uses them: read from where the shell left the offset, written at
// its offset and in its append mode, never emptied or replaced.  Each case
// is a shell command, with "$0" the program; `f` is the file the shell's
// redirections use.  A restore that fails still leaves on standard output
// what it restored, and says so by its status.
const Bytes truncated = from_hex("CF 66 93 89 9B");  // ten 61 bytes, cut short
const Bytes truncated_restores = from_hex("61 61 61 61 61 F1 40") + Bytes(106, '\0') + from_hex("0F");

struct ShellCase {
    const char* name;
    const char* script;
    Files before = {};
    int status = 0;
    std::string out = {};  // exact
    std::string err = {};  // exact, a report line's time compared as "T"
    Files after = {};
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ShellCase>& shell_cases() {
    const std::string failed = restore_failure("bad.tv", Verdict::past_end);
    static const std::vector<ShellCase> cases = {
        // Appended to, not replaced: what the file held before stays.
        {.name = "append_to_dev_stdout", .script = "\"$0\" c in /dev/stdout >> f",
         .before = {{"f", "header\n"}}, .status = 0, .err = report("in", 3, "/dev/stdout", 4),
         .after = {{"f", "header\n" + abc_packed}}},
        {.name = "append_to_dev_fd_1", .script = "\"$0\" c in /dev/fd/1 >> f",
         .before = {{"f", "header\n"}}, .status = 0, .err = report("in", 3, "/dev/fd/1", 4),
         .after = {{"f", "header\n" + abc_packed}}},
        {.name = "append_to_proc_self_fd_1", .script = "\"$0\" c in /proc/self/fd/1 >> f",
         .before = {{"f", "header\n"}}, .status = 0, .err = report("in", 3, "/proc/self/fd/1", 4),
         .after = {{"f", "header\n" + abc_packed}}},
        {.name = "append_to_the_file_by_name", .script = "\"$0\" c in f >> f",
         .before = {{"f", "header\n"}}, .status = 0, .err = report("in", 3, "f", 4),
         .after = {{"f", "header\n" + abc_packed}}},
        // One descriptor shared by a group: the next command writes after.
        {.name = "group_shares_stdout", .script = "{ \"$0\" c in /dev/stdout; echo more; } > f",
         .status = 0, .err = report("in", 3, "/dev/stdout", 4),
         .after = {{"f", abc_packed + "more\n"}}},
        // Read from where the shell's `read` left standard input.
        {.name = "stdin_from_its_offset", .script = "{ read h; \"$0\" c /dev/stdin b.tv; } < f",
         .before = {{"f", "header\nabc"}}, .status = 0, .out = report("/dev/stdin", 3, "b.tv", 4),
         .after = {{"b.tv", abc_packed}}},
        {.name = "stdin_file_by_name_from_its_offset", .script = "{ read h; \"$0\" c f b.tv; } < f",
         .before = {{"f", "header\nabc"}}, .status = 0, .out = report("f", 3, "b.tv", 4),
         .after = {{"b.tv", abc_packed}}},
        // Standard error on the output too: no report in the data.
        {.name = "stderr_on_the_output_file", .script = "\"$0\" d in.tv /dev/stdout > f 2>&1",
         .status = 0, .after = {{"f", abc}}},
        {.name = "stderr_on_the_output_pipe", .script = "\"$0\" d in.tv /dev/stdout 2>&1 | cat > f",
         .status = 0, .after = {{"f", abc}}},
        // A damaged stream: status 1 and the message, and what it restored
        // is on standard output, after what the file held.
        {.name = "damaged_to_a_file", .script = "\"$0\" d bad.tv /dev/stdout > f", .status = 1,
         .err = failed, .after = {{"f", truncated_restores}}},
        {.name = "damaged_appended", .script = "\"$0\" d bad.tv /dev/stdout >> f",
         .before = {{"f", "keep\n"}}, .status = 1, .err = failed,
         .after = {{"f", "keep\n" + truncated_restores}}},
        {.name = "damaged_to_a_pipe",
         .script = "{ \"$0\" d bad.tv /dev/stdout; echo \"status $?\" >&2; } | cat > f",
         .status = 0, .err = failed + "status 1\n", .after = {{"f", truncated_restores}}},
        {.name = "damaged_to_a_named_file", .script = "\"$0\" d bad.tv out",
         .before = {{"out", old_output}}, .status = 1, .err = failed,
         .after = {{"out", old_output}}},
        // A standard descriptor that was closed is no stream: nothing is
        // written anywhere, and nothing is made of it.
        {.name = "closed_stdout", .script = "\"$0\" d in.tv /dev/stdout >&-", .status = 1,
         .err = "/dev/stdout: Bad file descriptor\n"},
        {.name = "closed_stdin", .script = "\"$0\" c /dev/stdin out <&-",
         .before = {{"out", old_output}}, .status = 1, .err = "/dev/stdin: Bad file descriptor\n",
         .after = {{"out", old_output}}},
        {.name = "closed_stdin_new_output", .script = "\"$0\" c /dev/fd/0 out <&-", .status = 1,
         .err = "/dev/fd/0: Bad file descriptor\n", .after = {{"out", std::nullopt}}},
        // Standard output open for reading only cannot take the data.
        {.name = "read_only_stdout", .script = "\"$0\" c in /dev/stdout 1< in", .status = 1,
         .err = "/dev/stdout: Bad file descriptor\n", .after = {{"in", abc}}},
        // The input itself on standard output is still refused.
        {.name = "input_appended_to_itself", .script = "\"$0\" c in /dev/stdout >> in", .status = 1,
         .err = "/dev/stdout: Input and output are the same file\n", .after = {{"in", abc}}},
    };
    return cases;
}

class StandardStreams : public ::testing::TestWithParam<ShellCase> {};

TEST_P(StandardStreams, AreTheDescriptorsTheyName) {
    const ShellCase& c = GetParam();
    TempDir dir;
    write_file(dir / "in", abc);
    write_file(dir / "in.tv", abc_packed);
    write_file(dir / "bad.tv", truncated);
    write_files(dir, c.before);
    // "$0" is the program, as the shell runs it (under an emulator, through it).
    std::string script = c.script;
    for (std::size_t at; (at = script.find("\"$0\"")) != std::string::npos;)
        script.replace(at, 4, shell_words(tenvik_bin));
    const RunResult r = run("/bin/sh", {"-c", script}, dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(without_time(r.out), c.out);
    EXPECT_EQ(without_time(r.err), c.err);
    expect_files(dir, c.after);
    EXPECT_EQ(temporaries_below(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardStreams, ::testing::ValuesIn(shell_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A socket on standard input and output, as inetd and systemd hand over:
// it cannot be opened by name at all, only used.
TEST(StandardStreamsSocket, InAndOut) {
    TempDir dir;
    int in_pair[2], out_pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, out_pair), 0);
    ASSERT_EQ(::write(in_pair[0], abc_packed.data(), abc_packed.size()),
              static_cast<ssize_t>(abc_packed.size()));
    ::shutdown(in_pair[0], SHUT_WR);
    Options options;
    options.stdin_fd = in_pair[1];
    options.stdout_fd = out_pair[1];
    const Child child = start(tenvik_bin, {"d", "/dev/stdin", "/dev/stdout"}, dir.path(), options);
    ::close(in_pair[1]);
    ::close(out_pair[1]);
    Bytes received;
    char buf[256];
    ssize_t n;
    while ((n = ::read(out_pair[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
    const RunResult r = finish(child);
    ::close(in_pair[0]);
    ::close(out_pair[0]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(without_time(r.err), report("/dev/stdin", 4, "/dev/stdout", 3));
    EXPECT_EQ(received, abc);
}

// Another user's pipe, as in `cmd | sudo -u someone tenvik c /dev/stdin out`:
// the pipe is the shell's, which this user may not open by name.
TEST(StandardStreamsAccess, AnotherUsersPipe) {
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);  // let nobody in
    const std::string program = (dir / "tenvik").string();
    fs::copy_file(tenvik_bin, program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    write_file(dir / "in", abc);
    const RunResult r = run("/bin/sh",
                            {"-c", "cat in | setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                       shell_words(program) + " c /dev/stdin out"},
                            dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_time(r.out), report("/dev/stdin", 3, "out", 4));
    EXPECT_EQ(read_file(dir / "out"), abc_packed);
}

// The coder's interval check must survive a Release build, which turns off
// the standard assert; its text is in the program.
TEST(CommandLineBuild, IntervalCheckIsCompiledIn) {
    EXPECT_NE(read_file(tenvik_bin).find("xmid >= x1 && xmid < x2"), std::string::npos);
}

}  // namespace
}  // namespace tenvik_test

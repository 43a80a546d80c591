// SPDX-License-Identifier: MIT
// What a run tells the user beyond its result: that the input changed size
// while it was read, and names whose control characters are shown escaped
// to a person, never obeyed by the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include "failure_support.hpp"
#include "harness.hpp"
#include "app/capabilities.hpp"

namespace tenvik_test {
namespace {

// Another program cuts or grows the input after the run's first read (the
// shim does it through a descriptor of its own, at a known moment).  The
// run completes with what it read, and says so on stderr.
struct ResizeCase {
    const char* name;
    std::size_t size;  // the input's size when the run starts
    std::size_t to;    // and after the first read
};

void PrintTo(const ResizeCase& c, std::ostream* os) { *os << c.name; }

class InputResized : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(InputResized, WarnsAndCodesWhatWasRead) {
    const ResizeCase& c = GetParam();
    TempDir dir;
    const Bytes original = sample(c.size);
    write_file(dir / "in", original);
    Bytes read = original.substr(0, std::min(c.size, c.to));
    read.resize(c.to, '\0');  // what a grown file reads as: zeros past the old end
    Options resizing;
    resizing.env = {"LD_PRELOAD=" + io_faults_lib, "TENVIK_FAULT_RESIZE_INPUT=" + std::to_string(c.to)};
    const RunResult r = run(tenvik_bin, {"c", "in", "out"}, dir.path(), resizing);
    const Bytes packed = coded(read);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "in: warning: file size changed while it was read\n");
    EXPECT_EQ(without_time(r.out), report("in", static_cast<std::int64_t>(c.to), "out",
                                          static_cast<std::int64_t>(packed.size())));
    EXPECT_TRUE(read_file(dir / "out") == packed);
}

INSTANTIATE_TEST_SUITE_P(
    Resize, InputResized,
    ::testing::Values(ResizeCase{.name = "shrunk", .size = 300000, .to = 100000},
                      ResizeCase{.name = "grown", .size = 300000, .to = 400000}),
    [](const auto& info) { return std::string(info.param.name); });

// Into standard output with standard error on it too (2>&1), the warning
// would land in the data: it is left out, and the stream stays whole.
TEST(InputResized, NoWarningIntoTheDataItself) {
    TempDir dir;
    write_file(dir / "in", sample(300000));
    const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    Options resizing;
    resizing.env = {"LD_PRELOAD=" + io_faults_lib, "TENVIK_FAULT_RESIZE_INPUT=100000"};
    resizing.stdout_fd = out;
    resizing.stderr_fd = out;
    const RunResult r = run(tenvik_bin, {"c", "in", "/dev/stdout"}, dir.path(), resizing);
    ::close(out);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(dir / "out") == coded(sample(300000).substr(0, 100000)));
}

// Files whose size says nothing of what a read gives: /proc's say 0, and
// sysfs's 4096 (which only a build that knows sysfs can tell).  No warning
// for them.
TEST(InputResized, NotForFilesWhoseSizeMeansNothing) {
    TempDir dir;
    std::vector<const char*> names = {"/proc/self/status"};
#if defined(TENVIK_HAVE_STATFS_MAGIC)
    names.push_back("/sys/kernel/mm/transparent_hugepage/enabled");
    names.push_back("/sys/devices/system/cpu/online");
#endif
    for (const char* name : names) {
        if (!fs::exists(name)) continue;
        const RunResult r = run(tenvik_bin, {"c", name, "out"}, dir.path());
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(r.err, "") << name;
    }
}

// Control characters in names, in messages on stderr: shown as ls -b shows
// them, with a backslash then doubled; a name without them byte for byte.
struct NameCase {
    const char* name;
    Bytes input;   // a name that does not exist
    Bytes shown;   // how the message shows it
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class EscapedName : public ::testing::TestWithParam<NameCase> {};

TEST_P(EscapedName, InTheErrorMessage) {
    TempDir dir;
    fs::create_directory(dir / "tmp");
    Options own;
    own.env = {"TMPDIR=" + (dir / "tmp").string()};
    const RunResult r = run(tenvik_bin, {"c", GetParam().input, "out"}, dir.path(), own);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().shown + ": No such file or directory\n");
}

INSTANTIATE_TEST_SUITE_P(
    Names, EscapedName,
    ::testing::Values(
        NameCase{.name = "title_escape", .input = "in\x1b]0;owned\a", .shown = "in\\033]0;owned\\a"},
        NameCase{.name = "newline", .input = "a\nb", .shown = "a\\nb"},
        NameCase{.name = "clear_screen", .input = "\x1b[2J\r", .shown = "\\033[2J\\r"},
        NameCase{.name = "backslash_beside_a_control", .input = "x\\y\t", .shown = "x\\\\y\\t"},
        NameCase{.name = "utf8_control_sequence_introducer", .input = "\xc2\x9b" "2J",
                 .shown = "\\302\\2332J"},
        NameCase{.name = "delete", .input = "z\x7f", .shown = "z\\177"},
        NameCase{.name = "plain_with_backslash", .input = "x\\y", .shown = "x\\y"},
        NameCase{.name = "plain_utf8", .input = "caf\xc3\xa9", .shown = "caf\xc3\xa9"},
        // Bytes that are not UTF-8, each escaped as ls -b shows it; a bare
        // 0x9B is the control sequence introducer of an 8-bit terminal.
        NameCase{.name = "bare_control_sequence_introducer", .input = "\x9b" "2J",
                 .shown = "\\2332J"},
        NameCase{.name = "bare_c1_range", .input = "a\x80\x85\x9f", .shown = "a\\200\\205\\237"},
        NameCase{.name = "latin1_accent", .input = "caf\xe9", .shown = "caf\\351"},
        NameCase{.name = "cut_utf8_character", .input = "\xe6\x97" "x", .shown = "\\346\\227x"},
        NameCase{.name = "overlong_slash", .input = "\xc0\xaf", .shown = "\\300\\257"},
        NameCase{.name = "surrogate", .input = "\xed\xa0\x80", .shown = "\\355\\240\\200"},
        NameCase{.name = "past_the_last_character", .input = "\xf4\x90\x80\x80",
                 .shown = "\\364\\220\\200\\200"},
        NameCase{.name = "no_character_has_this_lead", .input = "\xff\xfe", .shown = "\\377\\376"},
        NameCase{.name = "plain_cjk_and_four_bytes", .input = "\xe6\x97\xa5\xf0\x9f\x93\x84",
                 .shown = "\xe6\x97\xa5\xf0\x9f\x93\x84"}),
    [](const auto& info) { return std::string(info.param.name); });

// The report line: escaped on a terminal, byte for byte into a file or a
// pipe, where a program may read the names back.  Controls and bytes that
// are not UTF-8 alike; a name of UTF-8 text stays as it is either way.
TEST(EscapedName, InTheReportOnATerminalOnly) {
    struct ReportCase {
        std::string name, shown;
    };
    const ReportCase cases[] = {
        {.name = "in\tput\x1b[2J", .shown = "in\\tput\\033[2J"},
        {.name = "bare\x9b" "2J\xe9", .shown = "bare\\2332J\\351"},
        {.name = "caf\xc3\xa9-\xe6\x97\xa5", .shown = "caf\xc3\xa9-\xe6\x97\xa5"},
    };
    for (const ReportCase& c : cases) {
        TempDir dir;
        fs::create_directory(dir / "tmp");
        Options own;
        own.env = {"TMPDIR=" + (dir / "tmp").string()};
        const Bytes data = sample(1000);
        const Bytes packed = coded(data);
        write_file(dir / c.name, data);
        const RunResult to_file = run(tenvik_bin, {"c", c.name, "out"}, dir.path(), own);
        EXPECT_EQ(to_file.status, 0) << c.shown << ": " << to_file.err;
        EXPECT_EQ(without_time(to_file.out),
                  report(c.name, 1000, "out", static_cast<std::int64_t>(packed.size())));

        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal here: " << std::strerror(errno);
        Options on_terminal = own;
        on_terminal.stdout_fd = slave;
        const RunResult shown = run(tenvik_bin, {"c", c.name, "out"}, dir.path(), on_terminal);
        ::close(slave);
        std::string seen;
        char buffer[4096];
        pollfd ready{master, POLLIN, 0};
        while (::poll(&ready, 1, 200) > 0) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(master);
        EXPECT_EQ(shown.status, 0) << c.shown << ": " << shown.err;
        // The terminal turns the line's end into "\r\n".
        if (seen.size() >= 2 && seen.compare(seen.size() - 2, 2, "\r\n") == 0)
            seen.replace(seen.size() - 2, 2, "\n");
        EXPECT_EQ(without_time(seen), report(c.shown, 1000, "out", static_cast<std::int64_t>(packed.size())));
        EXPECT_EQ(temporaries(dir / "tmp"), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace tenvik_test

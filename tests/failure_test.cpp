// SPDX-License-Identifier: MIT
// Runs that fail part way: a sick input, a full or failing output, a
// file-size limit, a signal or a crash, another run at the same output, no
// memory.  None of them may end like a completed run, none may leave an
// incomplete file under the output's name, and none may harm a file that the
// user did not name, because a truncated compressed file decodes without
// complaint into wrong data.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "harness.hpp"

namespace tenvik_test {
namespace {

using namespace std::chrono_literals;

Bytes sample(std::size_t n, std::uint32_t seed = 7) {
    Bytes b(n, '\0');
    std::uint32_t s = seed;
    for (auto& c : b) {
        s = s * 1664525u + 1013904223u;
        c = static_cast<char>("tenvik keeps your bytes\n"[(s >> 24) % 24]);
    }
    return b;
}

// What tenvik writes for `data` in `mode`, made in a directory of its own.
Bytes coded(const char* mode, const Bytes& data) {
    TempDir dir;
    write_file(dir / "in", data);
    EXPECT_EQ(run(tenvik_bin, {mode, "in", "out"}, dir.path()).status, 0);
    return read_file(dir / "out");
}

// The input of a run in `mode`: `data` itself to compress, or its compressed
// form to decompress.
Bytes input_for(const char* mode, const Bytes& data) {
    return std::string(mode) == "c" ? data : coded("c", data);
}

std::string preload() { return "LD_PRELOAD=" + io_faults_lib; }

const Bytes old_content = "an older file";

bool wait_for(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

void write_all(int fd, const Bytes& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
}

// The temporary files of a run writing `base` in `dir`: ".base.tenvik-"
// and six characters.
std::vector<std::string> temporaries(const fs::path& dir, const std::string& base) {
    const std::string prefix = "." + base + ".tenvik-";
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(name);
    }
    return found;
}

// The descriptor by which process `pid` writes its output: a temporary file,
// or the file "out" or "sub/real" itself; -1 while it has none open.
int output_descriptor(pid_t pid) {
    std::error_code ignored;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : fs::directory_iterator(fds, ignored)) {
        const std::string target = fs::read_symlink(entry.path(), ignored).filename().string();
        if (target == "out" || target == "real" || target.rfind(".out.tenvik-", 0) == 0 ||
            target.rfind(".real.tenvik-", 0) == 0)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

bool writing_output(pid_t pid) { return output_descriptor(pid) >= 0; }

// How far process `pid` has written its output, from /proc's "pos:" line.
long output_position(pid_t pid) {
    const int fd = output_descriptor(pid);
    if (fd < 0) return -1;
    std::error_code ignored;
    const fs::path info = "/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd);
    if (!fs::exists(info, ignored)) return -1;
    const std::string text = read_file(info);
    return text.rfind("pos:", 0) == 0 ? std::stol(text.substr(4)) : -1;
}

// Whether tenvik, as process `pid`, sleeps in a system call: with a regular
// input, the only one that can wait is the opening of an output pipe.
bool sleeping(pid_t pid) {
    std::error_code ignored;
    const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
    if (!fs::exists(stat, ignored)) return false;
    const std::string text = read_file(stat);
    const std::size_t close = text.rfind(')');
    return text.find("(tenvik)") != std::string::npos && close != std::string::npos &&
           close + 2 < text.size() && text[close + 2] == 'S';
}

// How the output "out" stands before a run, and what must hold of the files
// after a run that did not complete: each file as it was, the name of a new
// output still free, a link still a link, no temporary file left.
struct Layout {
    const char* name;
    std::function<void(const TempDir&)> setup;
    std::map<std::string, std::optional<Bytes>> after;  // nullopt: must not exist
    const char* link_target = nullptr;  // "out" is a symbolic link to this
    const char* final_dir = ".";        // where the final file, and so the temporary, lie
    const char* final_name = "out";
    bool needs_root = false;            // the setup makes another user's file
};

const Layout new_output{"new", [](const TempDir&) {}, {{"out", std::nullopt}}};
const Layout existing_output{"existing",
                             [](const TempDir& d) { write_file(d / "out", old_content); },
                             {{"out", old_content}}};
// The other name is a file the user did not name: it must keep its content.
const Layout hard_linked_output{"hard_link",
                                [](const TempDir& d) {
                                    write_file(d / "out", old_content);
                                    fs::create_hard_link(d / "out", d / "other");
                                },
                                {{"out", old_content}, {"other", old_content}}};
const Layout linked_output{"symlink",
                           [](const TempDir& d) {
                               fs::create_directory(d / "sub");
                               write_file(d / "sub/real", old_content);
                               fs::create_symlink("sub/real", d / "out");
                           },
                           {{"sub/real", old_content}},
                           "sub/real",
                           "sub",
                           "real"};
const Layout dangling_output{"dangling",
                             [](const TempDir& d) {
                                 fs::create_directory(d / "sub");
                                 fs::create_symlink("sub/real", d / "out");
                             },
                             {{"sub/real", std::nullopt}},
                             "sub/real",
                             "sub",
                             "real"};

// Another user's file in a sticky directory is written in place, from a
// stage beside it that is copied over it only once the run has succeeded:
// a run ended before then leaves it as it was too.
const Layout in_place_output{"in_place",
                             [](const TempDir& d) {
                                 fs::permissions(d.path(), fs::perms::all | fs::perms::sticky_bit);
                                 write_file(d / "out", old_content);
                                 fs::permissions(d / "out", fs::perms::all & ~fs::perms::owner_exec &
                                                                ~fs::perms::group_exec &
                                                                ~fs::perms::others_exec);
                                 if (::chown((d / "out").c_str(), nobody_uid, nobody_uid) != 0)
                                     throw std::runtime_error("chown failed");
                             },
                             {{"out", old_content}},
                             nullptr,
                             ".",
                             "out",
                             true};

// After SIGKILL nothing can be cleaned up: one stale temporary file, beside
// the final file and named for it, may remain; never anything under the name.
void expect_as_before(const TempDir& dir, const Layout& layout, bool stale_allowed = false) {
    for (const auto& [name, content] : layout.after) {
        if (!content) {
            EXPECT_FALSE(path_exists(dir / name)) << name << " should not exist";
        } else {
            ASSERT_TRUE(fs::is_regular_file(dir / name)) << name << " should be a file";
            EXPECT_EQ(read_file(dir / name), *content) << name;
        }
    }
    if (layout.link_target != nullptr) {
        ASSERT_TRUE(fs::is_symlink(dir / "out"));
        EXPECT_EQ(fs::read_symlink(dir / "out"), layout.link_target);
    }
    const auto left = temporaries(dir / layout.final_dir, layout.final_name);
    if (stale_allowed)
        EXPECT_LE(left.size(), 1u);
    else
        EXPECT_EQ(left, std::vector<std::string>{});
}

struct FaultCase {
    const char* name;
    const char* mode;
    const Layout* layout;
    std::string fault;          // the environment entry that injects it, or ""
    rlim_t file_size_limit;     // bytes, or 0 for none
    std::string err;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class InjectedFault : public ::testing::TestWithParam<FaultCase> {};

// The error is reported with the file's name, the status is 1, no report is
// printed, and every file is as it was before the run.
TEST_P(InjectedFault, FailsAndLeavesTheFilesAsTheyWere) {
    const FaultCase& c = GetParam();
    TempDir dir;
    write_file(dir / "in", input_for(c.mode, sample(300000)));
    c.layout->setup(dir);

    Options options;
    options.env = {preload()};
    if (!c.fault.empty()) options.env.push_back(c.fault);
    if (c.file_size_limit != 0) options.limits = {{RLIMIT_FSIZE, c.file_size_limit}};
    const RunResult r = run(tenvik_bin, {c.mode, "in", "out"}, dir.path(), options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    expect_as_before(dir, *c.layout);
    EXPECT_TRUE(path_exists(dir / "in"));
}

const std::string io_error = "in: Input/output error\n";
const std::string disk_full = "out: No space left on device\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, InjectedFault,
    ::testing::Values(
        FaultCase{"read_error_compressing", "c", &existing_output,
                  "TENVIK_FAULT_READ_AFTER=100000", 0, io_error},
        FaultCase{"read_error_decompressing", "d", &existing_output,
                  "TENVIK_FAULT_READ_AFTER=20000", 0, io_error},
        FaultCase{"read_error_at_once", "c", &new_output, "TENVIK_FAULT_READ_AFTER=0", 0,
                  io_error},
        FaultCase{"disk_full_compressing", "c", &existing_output,
                  "TENVIK_FAULT_WRITE_AFTER=70000", 0, disk_full},
        FaultCase{"disk_full_decompressing", "d", &new_output,
                  "TENVIK_FAULT_WRITE_AFTER=100000", 0, disk_full},
        FaultCase{"disk_full_at_the_last_flush", "c", &existing_output,
                  "TENVIK_FAULT_WRITE_AFTER=0", 0, disk_full},
        FaultCase{"close_fails", "c", &existing_output, "TENVIK_FAULT_CLOSE=1", 0,
                  "out: Input/output error\n"},
        // ulimit -f: the write past the limit fails, rather than SIGXFSZ
        // killing the run with the truncated file in place.
        FaultCase{"file_size_limit_compressing", "c", &existing_output, "", 50000,
                  "out: File too large\n"},
        FaultCase{"file_size_limit_decompressing", "d", &new_output, "", 100000,
                  "out: File too large\n"},
        // The other name of a hard-linked output keeps its content.
        FaultCase{"disk_full_hard_linked", "c", &hard_linked_output,
                  "TENVIK_FAULT_WRITE_AFTER=70000", 0, disk_full},
        // Through a symbolic link, a close that fails leaves the link's
        // target as it was, not holding the whole incomplete output.
        FaultCase{"close_fails_through_a_link", "c", &linked_output, "TENVIK_FAULT_CLOSE=1", 0,
                  "out: Input/output error\n"},
        FaultCase{"disk_full_through_a_link", "d", &linked_output,
                  "TENVIK_FAULT_WRITE_AFTER=100000", 0, disk_full},
        FaultCase{"disk_full_through_a_dangling_link", "c", &dangling_output,
                  "TENVIK_FAULT_WRITE_AFTER=70000", 0, disk_full}),
    [](const auto& info) { return std::string(info.param.name); });

// The same library with no fault set changes nothing: the tests above fail
// because of their faults, not because of the preload.
TEST(InjectedFaultAlone, PreloadChangesNothing) {
    TempDir dir;
    write_file(dir / "in", sample(200000));
    const RunResult r = run(tenvik_bin, {"c", "in", "out"}, dir.path(), {.env = {preload()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir / "out"), coded("c", sample(200000)));
}

// A small tmpfs of its own, which only root can mount, unmounted at the end
// of the test; `error` says why it could not be had.
struct SmallTmpfs {
    fs::path at;
    std::string error;
    SmallTmpfs(const fs::path& where, const char* options) : at(where) {
        fs::create_directory(at);
        if (::geteuid() != 0)
            error = "mounting a small tmpfs needs root";
        else if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0)
            error = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    }
    ~SmallTmpfs() {
        if (error.empty()) ::umount2(at.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
};

// A real full file system, not an injected error: a small tmpfs, which
// only root can mount.
TEST(FullFileSystem, FailsAndLeavesNoFile) {
    TempDir dir;
    SmallTmpfs small(dir / "small", "size=64k");
    if (!small.error.empty()) GTEST_SKIP() << small.error;
    Bytes noise(1 << 20, '\0');
    std::uint32_t s = 1;
    for (auto& c : noise) c = static_cast<char>((s = s * 1664525u + 1013904223u) >> 24);
    write_file(dir / "in", noise);

    const RunResult r = run(tenvik_bin, {"c", "in", "small/out"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "small/out: No space left on device\n");
    EXPECT_FALSE(path_exists(dir / "small/out"));
    EXPECT_EQ(temporaries(dir / "small", "out"), std::vector<std::string>{});
}

// Where the directory takes no new file but the file itself may be written,
// the output is written in place, as before, from a stage in $TMPDIR: a run
// that fails while coding leaves the old file as it was.  A run that fails
// while copying the stage over it cannot remove the name either, so it
// empties the file, also through a link whose descriptor is already closed
// when the close fails.
TEST(InPlace, WhereTheDirectoryTakesNoNewFile) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);  // let nobody in
    write_file(dir / "in", sample(300000));
    const Bytes packed = coded("c", sample(300000));
    fs::create_directory(dir / "shut");
    fs::create_symlink("shut/real", dir / "link");
    // The build tree may lie where nobody may not go; copies here can be used.
    const std::string program = (dir / "tenvik").string();
    const std::string faults = (dir / "io_faults.so").string();
    fs::copy_file(tenvik_bin, program);
    fs::copy_file(io_faults_lib, faults);
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(program, everyone);
    fs::permissions(faults, everyone);
    const auto fill = [&] {
        fs::permissions(dir / "shut", fs::perms::all);
        write_file(dir / "shut/real", old_content);
        fs::permissions(dir / "shut/real", fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::group_write |
                                                fs::perms::others_read | fs::perms::others_write);
        fs::permissions(dir / "shut", everyone & ~fs::perms::owner_write);
    };
    Options nobody;
    nobody.as_nobody = true;
    Options failing = nobody;

    fill();
    struct stat before {}, after {};
    ASSERT_EQ(::stat((dir / "shut/real").c_str(), &before), 0);
    RunResult r = run(program, {"c", "in", "shut/real"}, dir.path(), nobody);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_time(r.out), report("in", 300000, "shut/real", static_cast<long>(packed.size())));
    EXPECT_TRUE(read_file(dir / "shut/real") == packed);
    ASSERT_EQ(::stat((dir / "shut/real").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";

    fill();
    failing.env = {"LD_PRELOAD=" + faults, "TENVIK_FAULT_WRITE_AFTER=70000"};
    r = run(program, {"c", "in", "shut/real"}, dir.path(), failing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "shut/real: No space left on device\n");
    EXPECT_EQ(read_file(dir / "shut/real"), old_content);

    fill();
    failing.env = {"LD_PRELOAD=" + faults, "TENVIK_FAULT_CLOSE=1"};
    r = run(program, {"c", "in", "link"}, dir.path(), failing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "link: Input/output error\n");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "shut/real"), "");
    fs::permissions(dir / "shut", fs::perms::all);  // so that the directory can go
}

// Every signal whose default action ends the process, SIGKILL and the
// faults of a crash included.
std::string signal_name(int s) {
    if (s == SIGRTMIN) return "SIGRTMIN";
    if (s == SIGRTMAX) return "SIGRTMAX";
    const char* abbreviation = ::sigabbrev_np(s);
    return std::string("SIG") + (abbreviation != nullptr ? abbreviation : std::to_string(s));
}

std::vector<int> fatal_signals() {
    return {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE,   SIGUSR1,   SIGUSR2,
            SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSTKFLT,
            SIGSYS,  SIGTRAP, SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,    SIGABRT,
            SIGRTMIN, SIGRTMAX, SIGKILL};
}

struct SignalCase {
    int signal;
    const char* mode;
    const Layout* layout;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << signal_name(c.signal) << " " << c.mode << " " << c.layout->name;
}

std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> cases;
    for (int s : fatal_signals()) {
        cases.push_back({s, "c", &new_output});
        cases.push_back({s, "d", &existing_output});
    }
    for (int s : {SIGTERM, SIGKILL})
        for (const Layout* l : {&hard_linked_output, &linked_output, &dangling_output,
                                &in_place_output})
            cases.push_back({s, "c", l});
    return cases;
}

class Signal : public ::testing::TestWithParam<SignalCase> {};

// The input is a pipe that the test feeds, so the run is surely under way
// (its output open, part of the input coded) when the signal comes.
TEST_P(Signal, MidRunLeavesTheFilesAsTheyWereAndDiesOfTheSignal) {
    const SignalCase& c = GetParam();
    if (under_emulation() && c.signal == SIGRTMAX)
        GTEST_SKIP() << "qemu-user does not deliver SIGRTMAX to the program it runs";
    if (c.layout->needs_root && ::geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
    ::signal(SIGPIPE, SIG_IGN);  // a failure below must not kill the test itself
    TempDir dir;
    const Bytes data = input_for(c.mode, sample(200000));
    c.layout->setup(dir);
    ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0600), 0);
    Options options;
    options.limits = {{RLIMIT_CORE, 0}};  // no core files from the crash signals
    const Child child = start(tenvik_bin, {c.mode, "in", "out"}, dir.path(), options);
    const int feed = ::open((dir / "in").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    write_all(feed, data);
    ASSERT_TRUE(wait_for([&] { return writing_output(child.pid); }));
    std::this_thread::sleep_for(20ms);
    ::kill(child.pid, c.signal);
    const RunResult r = finish(child);
    ::close(feed);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.out, "");
    expect_as_before(dir, *c.layout, c.signal == SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(Fatal, Signal, ::testing::ValuesIn(signal_cases()),
                         [](const auto& info) {
                             return signal_name(info.param.signal) + "_" + info.param.mode + "_" +
                                    info.param.layout->name;
                         });

class SignalBeforeOutput : public ::testing::TestWithParam<int> {};

// Before the output is opened there is nothing of this run's to remove, and
// an older file of that name must survive.
TEST_P(SignalBeforeOutput, LeavesAnOlderFileAlone) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0600), 0);
    write_file(dir / "out", old_content);
    const Child child = start(tenvik_bin, {"c", "in", "out"}, dir.path());
    std::this_thread::sleep_for(50ms);  // blocked opening the pipe
    ::kill(child.pid, GetParam());
    const RunResult r = finish(child);
    EXPECT_EQ(r.signal, GetParam());
    EXPECT_EQ(read_file(dir / "out"), old_content);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalBeforeOutput,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGUSR1),
                         [](const auto& info) { return signal_name(info.param); });

// An output pipe that nobody reads: the run waits for a reader, and a
// signal must be able to end that wait.
TEST(SignalWhileWaiting, ForAReaderOfTheOutputPipe) {
    TempDir dir;
    write_file(dir / "in", sample(1000));
    ASSERT_EQ(::mkfifo((dir / "out").c_str(), 0600), 0);
    const Child child = start(tenvik_bin, {"c", "in", "out"}, dir.path());
    ASSERT_TRUE(wait_for([&] { return sleeping(child.pid); }));
    ::kill(child.pid, SIGTERM);
    const bool ended = ends_within(child, 5s);
    if (!ended) ::kill(child.pid, SIGKILL);
    const RunResult r = finish(child);
    EXPECT_TRUE(ended) << "SIGTERM did not end a run waiting for a reader";
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_TRUE(fs::is_fifo(dir / "out"));
}

// Two runs writing one output at once: each writes a whole result of its
// own, and the output ends up as exactly one of them, not a mix of both.
TEST(Concurrent, TwoRunsToOneOutputLeaveOneWholeResult) {
    ::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const Bytes first = sample(1 << 20, 1), second = sample(1 << 20, 2);
    const Bytes first_packed = coded("c", first), second_packed = coded("c", second);
    ASSERT_EQ(::mkfifo((dir / "in1").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "in2").c_str(), 0600), 0);
    const Child a = start(tenvik_bin, {"c", "in1", "out"}, dir.path());
    const Child b = start(tenvik_bin, {"c", "in2", "out"}, dir.path());
    const int feed_a = ::open((dir / "in1").c_str(), O_WRONLY);
    const int feed_b = ::open((dir / "in2").c_str(), O_WRONLY);
    ASSERT_GE(feed_a, 0);
    ASSERT_GE(feed_b, 0);
    // Half of the first, the whole second, the rest of the first: the two
    // runs surely overlap in what they write.
    const std::size_t half = first.size() / 2;
    write_all(feed_a, first.substr(0, half));
    ASSERT_TRUE(wait_for([&] { return output_position(a.pid) > 0; }));
    write_all(feed_b, second);
    ::close(feed_b);
    const RunResult rb = finish(b);
    write_all(feed_a, first.substr(half));
    ::close(feed_a);
    const RunResult ra = finish(a);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    const Bytes out = read_file(dir / "out");
    EXPECT_TRUE(out == first_packed || out == second_packed)
        << "a mix of both runs (" << out.size() << " bytes)";
    EXPECT_EQ(temporaries(dir.path(), "out"), std::vector<std::string>{});
}

// A run interrupted after another has completed the same output removes
// only what is its own.
TEST(Concurrent, AnInterruptedRunLeavesAnotherRunsOutput) {
    ::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    write_file(dir / "in2", sample(100000, 2));
    const Bytes second_packed = coded("c", sample(100000, 2));
    ASSERT_EQ(::mkfifo((dir / "in1").c_str(), 0600), 0);
    const Child a = start(tenvik_bin, {"c", "in1", "out"}, dir.path());
    const int feed = ::open((dir / "in1").c_str(), O_WRONLY);
    ASSERT_GE(feed, 0);
    write_all(feed, sample(200000, 1));
    ASSERT_TRUE(wait_for([&] { return writing_output(a.pid); }));
    const RunResult rb = run(tenvik_bin, {"c", "in2", "out"}, dir.path());
    ::kill(a.pid, SIGTERM);
    const RunResult ra = finish(a);
    ::close(feed);
    EXPECT_EQ(rb.status, 0);
    EXPECT_EQ(ra.signal, SIGTERM);
    ASSERT_TRUE(path_exists(dir / "out"));
    EXPECT_TRUE(read_file(dir / "out") == second_packed);
    EXPECT_EQ(temporaries(dir.path(), "out"), std::vector<std::string>{});
}

// Run with standard output and error closed, the files of the run must not
// take their numbers: the error message would go into the output pipe.
TEST(StandardDescriptors, ClosedOnesTakeNoFileOfTheRun) {
    ::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    write_file(dir / "in", sample(300000));
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    Bytes drained;
    std::thread drainer = drain(dir / "pipe", drained);
    Options closed_out;
    closed_out.env = {preload(), "TENVIK_FAULT_READ_AFTER=100000"};
    closed_out.closed = {1, 2};
    RunResult r = run(tenvik_bin, {"c", "in", "pipe"}, dir.path(), closed_out);
    drainer.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(drained.find("Input/output error"), std::string::npos)
        << "the message went into the output";

    // All three closed, a completed run writes exactly the compressed bytes.
    Options all_closed;
    all_closed.closed = {0, 1, 2};
    r = run(tenvik_bin, {"c", "in", "out"}, dir.path(), all_closed);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(dir / "out") == coded("c", sample(300000)));
}

// One run under an address-space limit (ulimit -v), with standard error on
// a file, or on a terminal so that the progress line's thread is tried too.
struct LimitedRun {
    RunResult result;
    Bytes err;  // what reached standard error
    // The loader, short of room for the program and its libraries, gives
    // up with status 127 before any of the program runs.
    bool loaded() const { return result.status != 127; }
};

std::optional<LimitedRun> run_within(rlim_t address_space, const TempDir& dir, bool on_terminal) {
    fs::remove(dir / "out");
    Options options;
    options.limits = {{RLIMIT_AS, address_space}};
    if (!on_terminal) {
        const RunResult r = run(tenvik_bin, {"c", "in", "out"}, dir.path(), options);
        return LimitedRun{r, r.err};
    }
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return std::nullopt;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);  // the bytes as written, no "\r\n"
    ::tcsetattr(slave, TCSANOW, &raw);
    options.stderr_fd = slave;
    LimitedRun r{run(tenvik_bin, {"c", "in", "out"}, dir.path(), options), {}};
    ::close(slave);
    char buf[4096];
    pollfd ready{master, POLLIN, 0};
    ssize_t n;
    while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0 &&
           (n = ::read(master, buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<std::size_t>(n));
    ::close(master);
    return r;
}

// Out of memory: from the smallest address space in which the program can
// be loaded at all and a little upwards, where the first allocations and
// the growth of the stack fail, a run either completes, or fails with
// "tenvik: Cannot allocate memory", status 1 and no output; it never aborts
// and never leaves a file behind.  A progress line's thread that cannot be
// started just means no line.  Just above the loader's limit the C++
// run-time's own start-up, before any of the program, may die of SIGSEGV
// for want of stack: that prints nothing and creates nothing.
TEST(OutOfMemory, CompletesOrFailsCleanly) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs a vast address space of its own";
#endif
    TempDir dir;
    write_file(dir / "in", sample(100000));
    const Bytes packed = coded("c", sample(100000));
    const auto expect_clean = [&](const LimitedRun& r, const std::string& at) {
        if (r.result.signal == SIGSEGV) {  // the start-up's, before main
            EXPECT_EQ(r.err, "") << at;
        } else if (r.result.status == 0) {
            EXPECT_EQ(r.err, "") << at;
            EXPECT_EQ(without_time(r.result.out),
                      report("in", 100000, "out", static_cast<long>(packed.size())))
                << at;
            EXPECT_TRUE(read_file(dir / "out") == packed) << at;
            return;
        } else {
            EXPECT_EQ(r.result.signal, 0) << at;
            EXPECT_EQ(r.result.status, 1) << at;
            EXPECT_EQ(r.err, "tenvik: Cannot allocate memory\n") << at;
        }
        EXPECT_FALSE(path_exists(dir / "out")) << at;
        EXPECT_EQ(temporaries(dir.path(), "out"), std::vector<std::string>{}) << at;
    };

    constexpr rlim_t page = 4096;
    // The smallest limit that loads, by bisection: `low` fails, `high` loads.
    rlim_t low = 256 * page, high = 16384 * page;
    ASSERT_TRUE(run_within(high, dir, false)->loaded()) << "not loaded in " << high / 1024 << " KiB";
    while (high - low > page) {
        const rlim_t middle = low + (high - low) / 2 / page * page;
        (run_within(middle, dir, false)->loaded() ? high : low) = middle;
    }
    for (rlim_t limit = high; limit < high + 128 * page; limit += page) {
        for (const bool on_terminal : {false, true}) {
            const auto r = run_within(limit, dir, on_terminal);
            if (!r) GTEST_SKIP() << "no pseudo-terminal here";
            // Below, the loader's own margin: nothing of the program ran.
            if (r->loaded())
                expect_clean(*r, std::to_string(limit / 1024) + " KiB" +
                                     (on_terminal ? ", on a terminal" : ""));
        }
    }
}

// The same block device as input and output, under its own name or under
// another device node: refused before anything is written, like the same
// file.  A loop device needs root and a kernel that offers them.
TEST(BlockDevice, SameDeviceIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    std::string losetup;
    for (const char* p : {"/usr/sbin/losetup", "/sbin/losetup"})
        if (fs::exists(p)) losetup = p;
    if (losetup.empty()) GTEST_SKIP() << "losetup not found (install util-linux's mount)";
    TempDir dir;
    Bytes noise(1 << 20, '\0');
    std::uint32_t s = 3;
    for (auto& c : noise) c = static_cast<char>((s = s * 1664525u + 1013904223u) >> 24);
    write_file(dir / "image", noise);
    const RunResult attach = run(losetup, {"--find", "--show", (dir / "image").string()}, dir.path());
    if (attach.status != 0) GTEST_SKIP() << "losetup cannot attach a loop device here: " << attach.err;
    const std::string device = attach.out.substr(0, attach.out.find('\n'));

    struct stat info {};
    ASSERT_EQ(::stat(device.c_str(), &info), 0);
    const bool alias = ::mknod((dir / "alias").c_str(), S_IFBLK | 0600, info.st_rdev) == 0;
    const RunResult same = run(tenvik_bin, {"c", device, device}, dir.path());
    const RunResult other = alias ? run(tenvik_bin, {"d", device, "alias"}, dir.path()) : RunResult{};
    // The loop device is the image file itself: writing it would overwrite
    // the input being read.  (The portable build cannot ask a loop device
    // for its file.)
#if !defined(TENVIK_PORTABLE)
    const RunResult backed = run(tenvik_bin, {"c", "image", device}, dir.path());
#endif
    const Bytes after = read_file(device);
    run(losetup, {"-d", device}, dir.path());

    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, device + ": Input and output are the same file\n");
    if (alias) {
        EXPECT_EQ(other.status, 1);
        EXPECT_EQ(other.err, "alias: Input and output are the same file\n");
    }
#if !defined(TENVIK_PORTABLE)
    EXPECT_EQ(backed.status, 1);
    EXPECT_EQ(backed.out, "");
    EXPECT_EQ(backed.err, device + ": Input and output are the same file\n");
#endif
    EXPECT_TRUE(after == noise) << "the device's content changed";
    EXPECT_TRUE(read_file(dir / "image") == noise) << "the input changed";
}

// ---- The temporary file cannot be bypassed, nor turned against its user ----

// A copy of the program that any user may run: the build tree may lie where
// an unprivileged user may not go.
std::string runnable_copy(const TempDir& dir) {
    const std::string program = (dir / "tenvik").string();
    fs::copy_file(tenvik_bin, program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return program;
}

// A user with no account, for what a third party plants: ownership needs no
// entry in /etc/passwd.
constexpr unsigned other_uid = 4242;

// Links and FIFOs planted at the output's name in a sticky directory that
// anyone may write, such as /tmp, where the kernel leaves them alone unless
// fs.protected_symlinks and fs.protected_fifos are on (they are off by
// default).  The program keeps those rules itself: another user's link is
// not followed and another user's FIFO is not written, unless it belongs to
// the directory's owner; the user's own are used as always.
enum class Plant { link_to_file, dangling_link, fifo };

struct PlantCase {
    const char* name;
    bool as_nobody;     // the run's user: nobody, or root
    unsigned planter;   // who owns the link or the FIFO
    Plant what;
    bool refused;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class SharedDirectory : public ::testing::TestWithParam<PlantCase> {};

TEST_P(SharedDirectory, PlantedLinksAndFifos) {
    const PlantCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "planting files of other users needs root";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::string program = runnable_copy(dir);
    write_file(dir / "in", sample(5000));
    const Bytes packed = coded("c", sample(5000));
    fs::create_directory(dir / "tmp");
    fs::permissions(dir / "tmp", fs::perms::all | fs::perms::sticky_bit);
    write_file(dir / "victim", old_content);
    fs::permissions(dir / "victim", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                        ~fs::perms::others_exec);
    const fs::path out = dir / "tmp/out";
    if (c.what == Plant::fifo) {
        ASSERT_EQ(::mkfifo(out.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
    } else {
        fs::create_symlink(c.what == Plant::link_to_file ? dir / "victim" : dir / "new", out);
    }
    ASSERT_EQ(::lchown(out.c_str(), c.planter, c.planter), 0);

    Bytes drained;
    std::thread drainer;
    if (c.what == Plant::fifo) drainer = drain(out, drained);
    Options options;
    options.as_nobody = c.as_nobody;
    const RunResult r = run(program, {"c", "in", "tmp/out"}, dir.path(), options);
    if (drainer.joinable()) {
        if (c.refused) ::close(::open(out.c_str(), O_WRONLY));  // let the reader go
        drainer.join();
    }

    if (c.refused) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tmp/out: Permission denied\n");
        EXPECT_EQ(drained, "");
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.what == Plant::fifo) {
            EXPECT_TRUE(drained == packed);
        }
    }
    const bool written = !c.refused && c.what == Plant::link_to_file;
    EXPECT_TRUE(read_file(dir / "victim") == (written ? packed : old_content));
    EXPECT_FALSE(path_exists(dir / "new"));
    if (c.what != Plant::fifo) {
        EXPECT_TRUE(fs::is_symlink(out));
    }
    EXPECT_EQ(temporaries(dir.path(), "victim"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Sticky, SharedDirectory,
    ::testing::Values(
        PlantCase{"root_and_anothers_link", false, other_uid, Plant::link_to_file, true},
        PlantCase{"root_and_anothers_dangling_link", false, other_uid, Plant::dangling_link, true},
        PlantCase{"root_and_anothers_fifo", false, other_uid, Plant::fifo, true},
        PlantCase{"user_and_anothers_link", true, other_uid, Plant::link_to_file, true},
        PlantCase{"user_and_anothers_fifo", true, other_uid, Plant::fifo, true},
        PlantCase{"root_and_own_link", false, 0, Plant::link_to_file, false},
        PlantCase{"root_and_own_fifo", false, 0, Plant::fifo, false},
        PlantCase{"user_and_own_link", true, nobody_uid, Plant::link_to_file, false},
        PlantCase{"user_and_directory_owners_link", true, 0, Plant::link_to_file, false},
        PlantCase{"user_and_directory_owners_fifo", true, 0, Plant::fifo, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A file and a FIFO swapped at the output's name by another party, over and
// over: whatever the run meets, no open waits with the signals held, so
// SIGTERM always ends it.
TEST(SharedDirectory, SwappedFifoNeverHoldsOffSigterm) {
    if (under_emulation()) GTEST_SKIP() << "under emulation the program's exec cannot be told from the emulator's";
    if (::geteuid() != 0) GTEST_SKIP() << "planting files of other users needs root";
    TempDir dir;
    write_file(dir / "in", sample(5000));
    fs::create_directory(dir / "tmp");
    fs::permissions(dir / "tmp", fs::perms::all | fs::perms::sticky_bit);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const fs::path out = dir / "tmp/out", file = dir / "tmp/file", fifo = dir / "tmp/fifo";
        for (unsigned i = 0; !stop; ++i) {
            if (i % 2 == 0) {
                write_file(file, old_content);
                ::chown(file.c_str(), other_uid, other_uid);
                ::rename(file.c_str(), out.c_str());
            } else if (::mkfifo(fifo.c_str(), 0666) == 0) {
                ::rename(fifo.c_str(), out.c_str());
            }
        }
    });
    for (int round = 0; round < 40; ++round) {
        const Child child = start(tenvik_bin, {"c", "in", "tmp/out"}, dir.path());
        // Signalled only once it is tenvik: before its exec the child is
        // still the harness's, setting up its output files.
        const fs::path exe = "/proc/" + std::to_string(child.pid) + "/exe";
        wait_for([&] {
            std::error_code ignored;
            return fs::read_symlink(exe, ignored) == fs::path(tenvik_bin);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 5));
        ::kill(child.pid, SIGTERM);
        const bool ended = ends_within(child, 5s);
        if (!ended) ::kill(child.pid, SIGKILL);
        finish(child);
        EXPECT_TRUE(ended) << "round " << round << ": SIGTERM was held off";
        if (!ended) break;
    }
    stop = true;
    swapper.join();
}

// Writing in place only where no temporary file is allowed.  Any other
// failure to make the temporary file fails the run and leaves the old file
// as it was: no inodes left, too many open files.
TEST(NoTemporary, OutOfInodesFailsAndKeepsTheOldFile) {
    TempDir dir;
    // The root directory and one file: no inode is left for another.
    SmallTmpfs small(dir / "small", "size=1m,nr_inodes=2");
    if (!small.error.empty()) GTEST_SKIP() << small.error;
    write_file(dir / "in", sample(10000));
    write_file(dir / "small/out", old_content);
    const RunResult r = run(tenvik_bin, {"c", "in", "small/out"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "small/out: No space left on device\n");
    EXPECT_EQ(read_file(dir / "small/out"), old_content);
    EXPECT_EQ(temporaries(dir / "small", "out"), std::vector<std::string>{});
}

TEST(NoTemporary, TooManyOpenFilesFailsAndLeavesNothing) {
    if (under_emulation()) GTEST_SKIP() << "the emulator opens files of its own";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the leak checker needs descriptors of its own at exit";
#endif
    TempDir dir;
    write_file(dir / "in", sample(10000));
    write_file(dir / "out", old_content);
    for (const rlim_t files : {rlim_t{5}, rlim_t{6}}) {
        Options limited;
        limited.limits = {{RLIMIT_NOFILE, files}};
        for (const char* output : {"out", "new"}) {
            const RunResult r = run(tenvik_bin, {"c", "in", output}, dir.path(), limited);
            const std::string at = std::to_string(files) + " files, " + output;
            if (r.status == 0) {  // enough descriptors after all for this one
                EXPECT_TRUE(read_file(dir / output) == coded("c", sample(10000))) << at;
                write_file(dir / output, old_content);
                continue;
            }
            EXPECT_EQ(r.status, 1) << at;
            EXPECT_EQ(r.err, std::string(output) + ": Too many open files\n") << at;
            if (std::string(output) == "out") {
                EXPECT_EQ(read_file(dir / "out"), old_content) << at;
            } else {
                EXPECT_FALSE(path_exists(dir / "new")) << at;
            }
            EXPECT_EQ(temporaries(dir.path(), output), std::vector<std::string>{}) << at;
        }
    }
}

// An append-only directory takes a new file but lets none be renamed over
// another or removed: the output is written in place there, new or old,
// from a stage elsewhere, so that a failed run leaves it as it was.
TEST(NoTemporary, AppendOnlyDirectoryIsWrittenInPlace) {
#if defined(TENVIK_PORTABLE)
    GTEST_SKIP() << "the portable build cannot read a directory's flags";
#endif
    if (::geteuid() != 0) GTEST_SKIP() << "chattr +a needs root";
    TempDir dir;
    fs::create_directory(dir / "log");
    write_file(dir / "log/out", old_content);
    if (run("/usr/bin/chattr", {"+a", (dir / "log").string()}, dir.path()).status != 0)
        GTEST_SKIP() << "this file system has no append-only directories";
    write_file(dir / "in", sample(200000));
    const Bytes packed = coded("c", sample(200000));
    struct stat before {}, after {};
    ::stat((dir / "log/out").c_str(), &before);
    const RunResult old_file = run(tenvik_bin, {"c", "in", "log/out"}, dir.path());
    ::stat((dir / "log/out").c_str(), &after);
    const RunResult new_file = run(tenvik_bin, {"c", "in", "log/new"}, dir.path());
    Options failing;
    failing.env = {preload(), "TENVIK_FAULT_WRITE_AFTER=70000"};
    const RunResult failed = run(tenvik_bin, {"c", "in", "log/out"}, dir.path(), failing);
    const Bytes failed_left = read_file(dir / "log/out");
    const auto temps = temporaries(dir / "log", "out");
    run("/usr/bin/chattr", {"-a", (dir / "log").string()}, dir.path());

    EXPECT_EQ(old_file.status, 0) << old_file.err;
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
    EXPECT_EQ(new_file.status, 0) << new_file.err;
    EXPECT_TRUE(read_file(dir / "log/new") == packed);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "log/out: No space left on device\n");
    EXPECT_TRUE(failed_left == packed) << "the first run's result was not kept";
    EXPECT_EQ(temps, std::vector<std::string>{});
}

// Replacing keeps who may read and write: the old file's access control
// list and its other attributes go to the new file, before any data does.
TEST(Replace, KeepsTheAccessControlListAndAttributes) {
#if defined(TENVIK_PORTABLE)
    GTEST_SKIP() << "the portable build carries over the permission bits only";
#endif
    TempDir dir;
    write_file(dir / "in", sample(10000));
    write_file(dir / "out", old_content);
    ::chmod((dir / "out").c_str(), 0660);
    // user::rw-, user:4242:rw-, group::---, mask::rw-, other::---, in the
    // kernel's own form: a version, then (tag, permissions, id) entries.
    const auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        Bytes e(8, '\0');
        std::memcpy(e.data(), &tag, 2);
        std::memcpy(e.data() + 2, &perm, 2);
        std::memcpy(e.data() + 4, &id, 4);
        return e;
    };
    const std::uint32_t version = 2, none = 0xFFFFFFFF;
    Bytes acl(4, '\0');
    std::memcpy(acl.data(), &version, 4);
    acl += entry(0x01, 6, none) + entry(0x02, 6, other_uid) + entry(0x04, 0, none) +
           entry(0x10, 6, none) + entry(0x20, 0, none);
    if (::setxattr((dir / "out").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    const bool user_attributes = ::setxattr((dir / "out").c_str(), "user.origin", "camera", 6, 0) == 0;
    struct stat before {}, after {};
    ::stat((dir / "out").c_str(), &before);

    const RunResult r = run(tenvik_bin, {"c", "in", "out"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    ::stat((dir / "out").c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    Bytes copied(256, '\0');
    const ssize_t n = ::getxattr((dir / "out").c_str(), "system.posix_acl_access", copied.data(),
                                 copied.size());
    ASSERT_GT(n, 0) << "the access control list was dropped";
    copied.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(to_hex(copied), to_hex(acl));
    if (user_attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr((dir / "out").c_str(), "user.origin", value, sizeof value), 6);
        EXPECT_STREQ(value, "camera");
    }
    EXPECT_TRUE(read_file(dir / "out") == coded("c", sample(10000)));
}

// Two runs writing one file in place take turns: the second waits for the
// first to finish, then writes its own whole result; it never empties or
// mixes into what the first is writing, which goes to its stage until it
// is whole.
TEST(InPlace, SecondRunWaitsForTheFirst) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);  // let nobody in
    const std::string program = runnable_copy(dir);
    fs::create_directory(dir / "shut");
    write_file(dir / "shut/real", old_content);
    fs::permissions(dir / "shut/real", fs::perms::all & ~fs::perms::owner_exec &
                                           ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(dir / "shut", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    const Bytes first = sample(400000, 11), second = sample(300000, 12);
    write_file(dir / "b.in", second);
    ASSERT_EQ(::mkfifo((dir / "a.in").c_str(), 0666), 0);
    ::chmod((dir / "a.in").c_str(), 0666);
    fs::create_directory(dir / "stages");
    fs::permissions(dir / "stages", fs::perms::all);
    Options nobody;
    nobody.as_nobody = true;
    nobody.env = {"TMPDIR=" + (dir / "stages").string()};

    const Child a = start(program, {"c", "a.in", "shut/real"}, dir.path(), nobody);
    const int feed = ::open((dir / "a.in").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    write_all(feed, first.substr(0, 300000));  // enough for some output to be written
    ASSERT_TRUE(wait_for([&] {
        const auto stages = temporaries(dir / "stages", "real");
        return stages.size() == 1 && fs::file_size(dir / "stages" / stages[0]) > 0;
    }));
    const Child b = start(program, {"c", "b.in", "shut/real"}, dir.path(), nobody);
    const bool b_waited = !ends_within(b, 500ms);
    const Bytes meanwhile = read_file(dir / "shut/real");
    write_all(feed, first.substr(300000));
    ::close(feed);
    const RunResult ra = finish(a);
    const RunResult rb = finish(b);
    fs::permissions(dir / "shut", fs::perms::all);  // so that the directory can go

    EXPECT_TRUE(b_waited) << "the second run did not wait";
    EXPECT_EQ(meanwhile, old_content) << "the old file was touched before a run had succeeded";
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_TRUE(read_file(dir / "shut/real") == coded("c", second));
}

// gzip, zstd and xz run in a 64 KiB stack (ulimit -s 64): so does every
// path of tenvik, the usage text and the failures included.
TEST(SmallStack, SixtyFourKibibytesAreEnough) {
    if (under_emulation()) GTEST_SKIP() << "the emulator needs a larger stack of its own";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own frames need a larger stack";
#endif
    TempDir dir;
    write_file(dir / "in", sample(200000));
    const Bytes packed = coded("c", sample(200000));
    Options small;
    small.limits = {{RLIMIT_STACK, rlim_t{64} << 10}};
    RunResult r = run(tenvik_bin, {}, dir.path(), small);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "To compress:   tenvik c input output\nTo decompress: tenvik d input output\n");
    r = run(tenvik_bin, {"c", "in", "in.tv"}, dir.path(), small);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "in.tv") == packed);
    r = run(tenvik_bin, {"d", "in.tv", "/dev/stdout"}, dir.path(), small);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == sample(200000));
    r = run(tenvik_bin, {"d", "in", "out"}, dir.path(), small);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(path_exists(dir / "out"));
    r = run(tenvik_bin, {"c", "missing", "out"}, dir.path(), small);
    EXPECT_EQ(r.err, "missing: No such file or directory\n");
}

// A long name is shortened for its temporary file at a character boundary,
// so that the temporary's name is as valid UTF-8 as the final name.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(Replace, LongNameIsCutBetweenCharacters) {
    TempDir dir;
    std::string name = "a";
    while (name.size() + 2 <= 255) name += "\xC3\xA9";  // é, two bytes each
    ASSERT_EQ(name.size(), 255u);
    ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0600), 0);
    const Child child = start(tenvik_bin, {"c", "in", name}, dir.path());
    const int feed = ::open((dir / "in").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    std::vector<std::string> temps;
    ASSERT_TRUE(wait_for([&] {
        temps.clear();
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".tenvik-") != std::string::npos)
                temps.push_back(entry.path().filename().string());
        return !temps.empty();
    }));
    write_all(feed, sample(1000));
    ::close(feed);
    const RunResult r = finish(child);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_TRUE(valid_utf8(temps[0])) << to_hex(temps[0]);
    EXPECT_LE(temps[0].size(), 255u);
    EXPECT_TRUE(read_file(dir / name) == coded("c", sample(1000)));
}

}  // namespace
}  // namespace tenvik_test

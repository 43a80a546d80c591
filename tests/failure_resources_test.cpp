// SPDX-License-Identifier: MIT
// Runs that fail for want of something: a sick input, a full or failing
// output, a file-size limit, no inodes, no descriptors, no memory, a small
// stack.  None of them may end like a completed run, none may leave an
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

#include "failure_support.hpp"
#include "harness.hpp"

namespace tenvik_test {
namespace {

using namespace std::chrono_literals;

struct FaultCase {
    const char* name;
    const char* mode;
    const Layout* layout;
    std::string fault = {};      // the environment entry that injects it, or ""
    rlim_t file_size_limit = 0;  // bytes, or 0 for none
    std::string err = {};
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
        FaultCase{.name = "read_error_compressing", .mode = "c", .layout = &existing_output,
         .fault = "TENVIK_FAULT_READ_AFTER=100000", .err = io_error},
        FaultCase{.name = "read_error_decompressing", .mode = "d", .layout = &existing_output,
         .fault = "TENVIK_FAULT_READ_AFTER=20000", .err = io_error},
        FaultCase{.name = "read_error_at_once", .mode = "c", .layout = &new_output,
         .fault = "TENVIK_FAULT_READ_AFTER=0", .err = io_error},
        FaultCase{.name = "disk_full_compressing", .mode = "c", .layout = &existing_output,
         .fault = "TENVIK_FAULT_WRITE_AFTER=70000", .err = disk_full},
        FaultCase{.name = "disk_full_decompressing", .mode = "d", .layout = &new_output,
         .fault = "TENVIK_FAULT_WRITE_AFTER=100000", .err = disk_full},
        FaultCase{.name = "disk_full_at_the_last_flush", .mode = "c", .layout = &existing_output,
         .fault = "TENVIK_FAULT_WRITE_AFTER=0", .err = disk_full},
        FaultCase{.name = "close_fails", .mode = "c", .layout = &existing_output,
         .fault = "TENVIK_FAULT_CLOSE=1", .err = "out: Input/output error\n"},
        // ulimit -f: the write past the limit fails, rather than SIGXFSZ
        // killing the run with the truncated file in place.
        FaultCase{.name = "file_size_limit_compressing", .mode = "c", .layout = &existing_output,
         .file_size_limit = 50000, .err = "out: File too large\n"},
        FaultCase{.name = "file_size_limit_decompressing", .mode = "d", .layout = &new_output,
         .file_size_limit = 100000, .err = "out: File too large\n"},
        // The other name of a hard-linked output keeps its content.
        FaultCase{.name = "disk_full_hard_linked", .mode = "c", .layout = &hard_linked_output,
         .fault = "TENVIK_FAULT_WRITE_AFTER=70000", .err = disk_full},
        // Through a symbolic link, a close that fails leaves the link's
        // target as it was, not holding the whole incomplete output.
        FaultCase{.name = "close_fails_through_a_link", .mode = "c", .layout = &linked_output,
         .fault = "TENVIK_FAULT_CLOSE=1", .err = "out: Input/output error\n"},
        FaultCase{.name = "disk_full_through_a_link", .mode = "d", .layout = &linked_output,
         .fault = "TENVIK_FAULT_WRITE_AFTER=100000", .err = disk_full},
        FaultCase{.name = "disk_full_through_a_dangling_link", .mode = "c",
         .layout = &dangling_output, .fault = "TENVIK_FAULT_WRITE_AFTER=70000", .err = disk_full}),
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

}  // namespace
}  // namespace tenvik_test

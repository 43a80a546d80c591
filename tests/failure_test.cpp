// Runs that fail part way: a sick input, a full or failing output, an
// interrupt.  None of them may end like a completed run, and none may leave
// an incomplete output file behind, because a truncated compressed file
// decodes without complaint into wrong data.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <cerrno>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.hpp"

namespace tenvik_test {
namespace {

Bytes sample(std::size_t n) {
    Bytes b(n, '\0');
    std::uint32_t s = 7;
    for (auto& c : b) {
        s = s * 1664525u + 1013904223u;
        c = static_cast<char>("tenvik keeps your bytes\n"[(s >> 24) % 24]);
    }
    return b;
}

std::string preload() { return "LD_PRELOAD=" + io_faults_lib; }

struct FaultCase {
    const char* name;
    const char* mode;
    std::string fault;  // the environment entry that injects it
    std::string err;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class InjectedFault : public ::testing::TestWithParam<FaultCase> {};

// The error is reported with the file's name, the status is 1, no report is
// printed, and the output (here an older file that the run emptied) is gone.
TEST_P(InjectedFault, FailsAndRemovesTheOutput) {
    const FaultCase& c = GetParam();
    TempDir dir;
    const Bytes data = sample(300000);
    if (std::string(c.mode) == "c") {
        write_file(dir / "in", data);
    } else {
        write_file(dir / "data", data);
        ASSERT_EQ(run(tenvik_bin, {"c", "data", "in"}, dir.path()).status, 0);
    }
    write_file(dir / "out", "an older file");

    const RunResult r = run(tenvik_bin, {c.mode, "in", "out"}, dir.path(), {.env = {preload(), c.fault}});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(path_exists(dir / "out"));
    EXPECT_TRUE(path_exists(dir / "in"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, InjectedFault,
    ::testing::Values(
        FaultCase{"read_error_compressing", "c", "TENVIK_FAULT_READ_AFTER=100000",
                  "in: Input/output error\n"},
        FaultCase{"read_error_decompressing", "d", "TENVIK_FAULT_READ_AFTER=20000",
                  "in: Input/output error\n"},
        FaultCase{"read_error_at_once", "c", "TENVIK_FAULT_READ_AFTER=0",
                  "in: Input/output error\n"},
        FaultCase{"disk_full_compressing", "c", "TENVIK_FAULT_WRITE_AFTER=70000",
                  "out: No space left on device\n"},
        FaultCase{"disk_full_decompressing", "d", "TENVIK_FAULT_WRITE_AFTER=100000",
                  "out: No space left on device\n"},
        FaultCase{"disk_full_at_the_last_flush", "c", "TENVIK_FAULT_WRITE_AFTER=0",
                  "out: No space left on device\n"},
        FaultCase{"close_fails", "c", "TENVIK_FAULT_CLOSE=1", "out: Input/output error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Through a symbolic link (as /dev/stdout is one), removing the name would
// remove the link and leave the incomplete file: the file is emptied instead.
TEST(InjectedFault, OutputThroughALinkIsEmptied) {
    TempDir dir;
    write_file(dir / "in", sample(300000));
    write_file(dir / "real", "an older file");
    fs::create_symlink("real", dir / "link");
    const RunResult r = run(tenvik_bin, {"c", "in", "link"}, dir.path(),
                            {.env = {preload(), "TENVIK_FAULT_WRITE_AFTER=70000"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "link: No space left on device\n");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "real"), "");
}

// The same library with no fault set changes nothing: the tests above fail
// because of their faults, not because of the preload.
TEST(InjectedFault, PreloadAloneChangesNothing) {
    TempDir dir;
    write_file(dir / "in", sample(200000));
    const RunResult r = run(tenvik_bin, {"c", "in", "out"}, dir.path(), {.env = {preload()}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(path_exists(dir / "out"));
}

// A real full file system, not an injected error: a small tmpfs, which
// only root can mount.
TEST(FullFileSystem, FailsAndLeavesNoFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    TempDir dir;
    fs::create_directory(dir / "small");
    if (::mount("tmpfs", (dir / "small").c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    Bytes noise(1 << 20, '\0');
    std::uint32_t s = 1;
    for (auto& c : noise) c = static_cast<char>((s = s * 1664525u + 1013904223u) >> 24);
    write_file(dir / "in", noise);

    const RunResult r = run(tenvik_bin, {"c", "in", "small/out"}, dir.path());
    const bool left = path_exists(dir / "small/out");
    ::umount2((dir / "small").c_str(), MNT_DETACH);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "small/out: No space left on device\n");
    EXPECT_FALSE(left);
}

bool wait_for(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class Interrupt : public ::testing::TestWithParam<int> {};

// The input is a pipe that the test feeds, so the run is surely under way
// (its output open, part of the input coded) when the signal comes.
TEST_P(Interrupt, MidRunRemovesTheOutputAndDiesOfTheSignal) {
    ::signal(SIGPIPE, SIG_IGN);  // a failure below must not kill the test itself
    for (const char* mode : {"c", "d"}) {
        TempDir dir;
        // Decompression gets a sound stream, which it reads to the last byte.
        write_file(dir / "data", sample(200000));
        if (std::string(mode) == "d") {
            ASSERT_EQ(run(tenvik_bin, {"c", "data", "data.tv"}, dir.path()).status, 0);
            fs::rename(dir / "data.tv", dir / "data");
        }
        const Bytes data = read_file(dir / "data");
        ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0600), 0);
        const Child child = start(tenvik_bin, {mode, "in", "out"}, dir.path());
        const int feed = ::open((dir / "in").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(::write(feed, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        ASSERT_TRUE(wait_for([&] { return path_exists(dir / "out"); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(child.pid, GetParam());
        const RunResult r = finish(child);
        ::close(feed);
        EXPECT_EQ(r.signal, GetParam()) << mode;
        EXPECT_EQ(r.out, "") << mode;
        EXPECT_FALSE(path_exists(dir / "out")) << mode;
    }
}

// Before the output is opened there is nothing of this run's to remove, and
// an older file of that name must survive.
TEST_P(Interrupt, BeforeTheOutputIsOpenedLeavesItAlone) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0600), 0);
    write_file(dir / "out", "an older file");
    const Child child = start(tenvik_bin, {"c", "in", "out"}, dir.path());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // blocked opening the pipe
    ::kill(child.pid, GetParam());
    const RunResult r = finish(child);
    EXPECT_EQ(r.signal, GetParam());
    EXPECT_EQ(read_file(dir / "out"), "an older file");
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                             return std::string(info.param == SIGINT    ? "SIGINT"
                                                : info.param == SIGTERM ? "SIGTERM"
                                                                        : "SIGHUP");
                         });

}  // namespace
}  // namespace tenvik_test

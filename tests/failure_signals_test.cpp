// SPDX-License-Identifier: MIT
// Runs ended by a signal or a crash, at every moment of a run: none may
// leave an incomplete file under the output's name or a temporary file
// beside it, and each dies of its signal, as its parent must see.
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

}  // namespace
}  // namespace tenvik_test

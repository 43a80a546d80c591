// SPDX-License-Identifier: MIT
// Files that are not plain files: pipes and devices, whose positions cannot
// be asked for, so the report's counts must come from the program's own
// counting.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.hpp"
#include "restore_failure.hpp"

namespace tenvik_test {
namespace {

Bytes text(std::size_t n) {
    Bytes b;
    while (b.size() < n) b += "a pipe has no position to ask for; ";
    b.resize(n);
    return b;
}

Bytes reference_output(const char* mode, const Bytes& input) {
    return output_of(reference_bin, mode, input);
}

// Feeds `data` into the named pipe at `path` from a thread of its own.
// The program may stop reading before the end (a decoder that has met its end
// flag): the feeder then gets EPIPE, which must not kill the test.
std::thread feed(const fs::path& path, const Bytes& data) {
    ::signal(SIGPIPE, SIG_IGN);
    return std::thread([path, data] {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
    });
}

struct PipeCase {
    const char* name;
    const char* mode;
    bool input_is_pipe;
    bool output_is_pipe;
    bool through_stdin;  // the input pipe is named as /dev/stdin
};

void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.name; }

class Pipes : public ::testing::TestWithParam<PipeCase> {};

TEST_P(Pipes, CountWhatWentThrough) {
    const PipeCase& c = GetParam();
    const bool compress = std::string(c.mode) == "c";
    TempDir dir;
    const Bytes original = text(300000);
    const Bytes input = compress ? original : reference_output("c", original);
    const Bytes expected = compress ? reference_output("c", original) : original;

    std::string in_name = "in", out_name = "out";
    Options options;
    std::thread feeder, drainer;
    Bytes drained;
    if (c.input_is_pipe) {
        ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0600), 0);
        if (c.through_stdin) {
            options.stdin_path = dir / "in";
            in_name = "/dev/stdin";
        }
        feeder = feed(dir / "in", input);
    } else {
        write_file(dir / "in", input);
    }
    if (c.output_is_pipe) {
        ASSERT_EQ(::mkfifo((dir / "out").c_str(), 0600), 0);
        drainer = drain(dir / "out", drained);
    }

    const RunResult r = run(tenvik_bin, {c.mode, in_name, out_name}, dir.path(), options);
    if (feeder.joinable()) feeder.join();
    if (drainer.joinable()) drainer.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_time(r.out), report(in_name, static_cast<long>(input.size()), out_name,
                                          static_cast<long>(expected.size())));
    EXPECT_TRUE((c.output_is_pipe ? drained : read_file(dir / "out")) == expected);
}

INSTANTIATE_TEST_SUITE_P(
    NonSeekable, Pipes,
    ::testing::Values(PipeCase{"compress_from_stdin_pipe", "c", true, false, true},
                      PipeCase{"compress_into_named_pipe", "c", false, true, false},
                      PipeCase{"compress_pipe_to_pipe", "c", true, true, false},
                      PipeCase{"decompress_from_stdin_pipe", "d", true, false, true},
                      PipeCase{"decompress_into_named_pipe", "d", false, true, false},
                      PipeCase{"decompress_pipe_to_pipe", "d", true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream followed by more bytes, from a pipe: the restore fails as soon as
// decoding has ended, without waiting for the rest of the input, and what it
// restored reaches standard output.
TEST(Pipes, StreamFollowedByMoreBytesFails) {
    TempDir dir;
    const Bytes stream = reference_output("c", text(1000)) + Bytes(100000, '\0');
    ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0600), 0);
    std::thread feeder = feed(dir / "in", stream);
    const RunResult r = run(tenvik_bin, {"d", "in", "/dev/stdout"}, dir.path());
    feeder.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, restore_failure("in", Verdict::before_end));
    EXPECT_TRUE(r.out == text(1000));
}

// A terminal: the input ends where the user types the end-of-file
// character, and a terminal taken as the output receives the bytes.
TEST(Terminal, AsInputAndAsOutput) {
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        GTEST_SKIP() << "no pseudo-terminal here";
    const std::string slave_name = ::ttyname(slave);
    TempDir dir;

    // Typed at the prompt: a line, then the end-of-file character.  Echo is
    // off, so that what the terminal shows later is only the program's.
    termios mode{};
    ::tcgetattr(slave, &mode);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(slave, TCSANOW, &mode);
    Options at_terminal;
    at_terminal.stdin_path = slave_name;
    const Child typing = start(tenvik_bin, {"c", "/dev/stdin", "out"}, dir.path(), at_terminal);
    const std::string typed = "hello, terminal\n\x04";
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    const RunResult in = finish(typing);
    EXPECT_EQ(in.status, 0) << in.err;
    const Bytes packed = reference_output("c", "hello, terminal\n");
    EXPECT_EQ(without_time(in.out), report("/dev/stdin", 16, "out", static_cast<long>(packed.size())));
    EXPECT_TRUE(read_file(dir / "out") == packed);

    // Restored onto the terminal, raw so that the line discipline passes
    // every byte as it is.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    const RunResult onto = run(tenvik_bin, {"d", "out", slave_name}, dir.path());
    EXPECT_EQ(onto.status, 0) << onto.err;
    EXPECT_EQ(without_time(onto.out),
              report("out", static_cast<long>(packed.size()), slave_name, 16));
    Bytes shown(64, '\0');
    const ssize_t n = ::read(master, shown.data(), shown.size());
    shown.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(shown, "hello, terminal\n");
    ::close(master);
    ::close(slave);
}

}  // namespace
}  // namespace tenvik_test

// SPDX-License-Identifier: MIT
#include "harness.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tenvik_test {

namespace {

// The tests of one executable share the TMPDIR that ctest gives them
// (tests/skips.cmake); each process, one test, takes a directory of its own
// in it, open to all and sticky as /tmp is, and makes it the TMPDIR of
// itself and of every program it runs, so that what a run leaves is the
// test's alone.  It goes with the process.
struct OwnTemporaryDirectory {
    std::string path;
    OwnTemporaryDirectory() {
        const char* shared = std::getenv("TMPDIR");
        if (shared == nullptr || *shared == '\0') return;  // run by hand: the system's
        std::string pattern = std::string(shared) + "/run-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        ::chmod(pattern.c_str(), 01777);
        path = pattern;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~OwnTemporaryDirectory() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};
const OwnTemporaryDirectory own_temporary_directory;

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tenvik-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may leave a file without permissions behind; removal as the
    // owner still works because the directory itself stays writable.
    fs::remove_all(dir_, ignored);
}

const std::vector<std::string>& emulator() {
    // The build gives the emulator's words separated by spaces.
    static const std::vector<std::string> words = [] {
        std::vector<std::string> split;
        std::string word;
        for (const char c : std::string(TENVIK_EMULATOR) + ' ') {
            if (c != ' ') {
                word += c;
            } else if (!word.empty()) {
                split.push_back(word);
                word.clear();
            }
        }
        return split;
    }();
    return words;
}

bool under_emulation() { return !emulator().empty(); }

namespace {

// The emulator is started through a link that bears the program's name, so
// that the process shows in /proc and ps under the program's name, as it
// does natively ("tenvik", not "qemu-aarch64-st"): tests that look for the
// process by its name then find it.  The links live in a directory of their
// own, removed at exit, which every user may enter, since some children run
// as nobody.
std::string emulator_named(const std::string& program) {
    static const TempDir links;
    const fs::path link = links / fs::path(program).filename().string();
    std::error_code ignored;
    fs::permissions(links.path(), fs::perms::owner_all | fs::perms::group_exec |
                                      fs::perms::others_exec, ignored);
    if (!fs::is_symlink(link, ignored)) fs::create_symlink(emulator().front(), link, ignored);
    return link.string();
}

// Whether `program` is a binary built by this build, for the emulated
// processor, rather than one of the host's (a shell, say), which runs as it
// is: the ELF class, byte order and machine of the test program itself.
bool built_for_target(const std::string& program) {
    const auto header = [](const std::string& path) {
        char bytes[20] = {};
        std::ifstream in(path, std::ios::binary);
        in.read(bytes, sizeof bytes);
        return in ? std::string(bytes, sizeof bytes) : std::string();
    };
    const std::string ours = header("/proc/self/exe"), theirs = header(program);
    return !theirs.empty() && theirs.compare(4, 2, ours, 4, 2) == 0 &&
           theirs.compare(18, 2, ours, 18, 2) == 0;
}

}  // namespace

std::string shell_words(const std::string& program) {
    std::string words;
    const auto quote = [&](const std::string& word) {
        if (!words.empty()) words += ' ';
        words += '\'';
        for (const char c : word) words += c == '\'' ? std::string("'\\''") : std::string(1, c);
        words += '\'';
    };
    if (under_emulation() && built_for_target(program)) {
        for (const auto& w : emulator()) quote(w);
    }
    quote(program);
    return words;
}

Child start(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
            const Options& options) {
    static int serial = 0;
    Child child;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(serial++);
    child.out_file = fs::temp_directory_path() / ("tenvik-out-" + tag);
    child.err_file = fs::temp_directory_path() / ("tenvik-err-" + tag);

    // The test's settings replace the inherited ones of the same name (such
    // as the test's own TMPDIR): getenv(3) finds the first of two.
    std::vector<std::string> environment;
    const auto set_by_test = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        for (const auto& e : options.env)
            if (e.compare(0, name.size(), name) == 0) return true;
        return false;
    };
    for (char** e = environ; *e != nullptr; ++e)
        if (!set_by_test(*e)) environment.emplace_back(*e);
    environment.insert(environment.end(), options.env.begin(), options.env.end());

    std::vector<std::string> prefix;
    if (under_emulation() && built_for_target(program)) {
        prefix = emulator();
        prefix.front() = emulator_named(program);
    }
    std::vector<char*> argv;
    for (const auto& w : prefix) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

#if defined(__linux__) && !defined(TENVIK_PORTABLE)
    const int last_signal = SIGRTMAX;  // the C library's choice, made at run time
#else
    // Other systems may have no real-time signals (macOS); NSIG bounds the
    // numbers, and signal() refuses the few that cannot be reset.
    const int last_signal = NSIG - 1;
#endif
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = ::open(options.stdin_path.c_str(), O_RDONLY);
        const int out = ::open(child.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(child.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
        // Start as from a shell prompt, whatever the test runner inherited:
        // no signal ignored or held back.  (SIGKILL and SIGSTOP refuse.)
        for (int s = 1; s <= last_signal; ++s) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (options.as_nobody && ::geteuid() == 0 &&
            (::setgid(nobody_uid) != 0 || ::setuid(nobody_uid) != 0))
            ::_exit(126);
        for (const auto& [resource, value] : options.limits) {
            const rlimit limit{value, value};
            if (::setrlimit(resource, &limit) != 0) ::_exit(125);
        }
        ::dup2(options.stdin_fd >= 0 ? options.stdin_fd : in, 0);
        ::dup2(options.stdout_fd >= 0 ? options.stdout_fd : out, 1);
        ::dup2(options.stderr_fd >= 0 ? options.stderr_fd : err, 2);
        // Only the three standard descriptors: a run under a limit on open
        // files (ulimit -n) must find the numbers above them free.
        for (int fd : {in, out, err})
            if (fd > 2) ::close(fd);
        for (int fd : options.closed) ::close(fd);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    child.pid = pid;
    return child;
}

RunResult finish(const Child& child) {
    int wstatus = 0;
    while (::waitpid(child.pid, &wstatus, 0) < 0) {
    }
    RunResult result;
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
    result.out = read_file(child.out_file);
    result.err = read_file(child.err_file);
    fs::remove(child.out_file);
    fs::remove(child.err_file);
    return result;
}

bool ends_within(const Child& child, std::chrono::milliseconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    do {
        siginfo_t info{};
        // WNOWAIT: looked at, not reaped, so that finish() still finds it.
        if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child.pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const fs::path& cwd, const Options& options) {
    return finish(start(program, args, cwd, options));
}

std::thread drain(const fs::path& path, Bytes& into) {
    return std::thread([path, &into] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0) return;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
    });
}

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const Bytes& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool path_exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    std::string digits;
    for (char c : hex)
        if (c != ' ') digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string to_hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : bytes) {
        if (!hex.empty()) hex += ' ';
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string without_time(const std::string& report) {
    // The line ends " in <digits>.<two digits> s.\n".
    const std::string tail = " s.\n";
    const std::size_t in = report.rfind(" in ");
    if (in == std::string::npos || report.size() < in + 4 + 4 + tail.size() ||
        report.compare(report.size() - tail.size(), tail.size(), tail) != 0)
        return report;
    const std::string time = report.substr(in + 4, report.size() - tail.size() - in - 4);
    const std::size_t dot = time.find('.');
    const auto digits = [](const std::string& d) {
        return !d.empty() && d.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dot == std::string::npos || !digits(time.substr(0, dot)) || time.size() - dot != 3 ||
        !digits(time.substr(dot + 1)))
        return report;
    return report.substr(0, in) + " in T s.\n";
}

std::string report(const std::string& in, std::int64_t in_count, const std::string& out,
                   std::int64_t out_count) {
    return in + " (" + std::to_string(in_count) + " bytes) -> " + out + " (" +
           std::to_string(out_count) + " bytes) in T s.\n";
}

Bytes output_of(const std::string& program, const char* mode, const Bytes& input) {
    TempDir dir;
    write_file(dir / "in", input);
    EXPECT_EQ(run(program, {mode, "in", "out"}, dir.path()).status, 0);
    return read_file(dir / "out");
}

}  // namespace tenvik_test

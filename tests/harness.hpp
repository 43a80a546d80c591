// SPDX-License-Identifier: MIT
// Runs the built programs as a user would: in a temporary directory, with
// real files, capturing the exit status and the exact bytes of stdout and
// stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace tenvik_test {

namespace fs = std::filesystem;

using Bytes = std::string;  // file contents, any byte values

struct RunResult {
    int status = -1;  // exit status, or -1 when killed
    int signal = 0;   // the signal that ended the process, 0 if it exited
    std::string out;  // everything written to stdout
    std::string err;  // everything written to stderr
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return dir_; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }

private:
    fs::path dir_;
};

// A child started in `cwd` with stdout and stderr going to files there.
struct Child {
    pid_t pid = -1;
    fs::path out_file, err_file;
};

struct Options {
    std::vector<std::string> env;       // "NAME=value" entries added to the environment
    fs::path stdin_path = "/dev/null";  // what the child reads as standard input
    bool as_nobody = false;  // when the tests run as root, run the child as user nobody
    // Descriptors of the test's own to give the child as its standard input,
    // output or error instead of stdin_path and the capture files (whose
    // RunResult text is then "").
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    std::vector<int> closed = {};  // standard descriptors (0, 1, 2) closed in the child
    std::vector<std::pair<int, rlim_t>> limits = {};  // setrlimit(resource, soft and hard) in the child
};

// `program` is the path of the binary, `args` its arguments (argv[1] on).
// Under emulation a program built for the emulated processor runs in the
// emulator; the host's own programs (a shell) run as they are.
Child start(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd,
            const Options& options = {});
RunResult finish(const Child& child);
// Whether the child has ended within `bound`; it is left to finish() either way.
bool ends_within(const Child& child, std::chrono::milliseconds bound);
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const fs::path& cwd, const Options& options = {});

// The user id that runs children with as_nobody set.
constexpr unsigned nobody_uid = 65534;

// Drains the named pipe at `path` into `into` from a thread of its own,
// until every writer has closed it.
std::thread drain(const fs::path& path, Bytes& into);

Bytes read_file(const fs::path& path);
void write_file(const fs::path& path, const Bytes& contents);
bool path_exists(const fs::path& path);  // also true for a dangling symbolic link

// "61 62 63" -> "abc"; spaces are ignored.
Bytes from_hex(const std::string& hex);
std::string to_hex(const Bytes& bytes);

// The report line with its time replaced by "T", so that it can be compared
// exactly; a line that does not have the report's form comes back unchanged.
std::string without_time(const std::string& report);
// The report line, time aside, that a run from `in` to `out` should print.
// The counts are 64-bit whatever long is, as the program's are.
std::string report(const std::string& in, std::int64_t in_count, const std::string& out,
                   std::int64_t out_count);

// The words that run a program built for another processor (qemu-user and
// its options, from CMAKE_CROSSCOMPILING_EMULATOR), put before the program
// by start(); empty when the programs run as they are.
const std::vector<std::string>& emulator();
bool under_emulation();
// The words of a shell command that runs `program`, quoted for sh: the
// emulator's, under emulation, before the program's path.
std::string shell_words(const std::string& program);

// Paths of the programs under test, set by the build.
inline const std::string tenvik_bin = TENVIK_BIN;
inline const std::string reference_bin = TENVIK_REFERENCE_BIN;
inline const std::string io_faults_lib = TENVIK_IO_FAULTS_LIB;

// What `program` (tenvik_bin or reference_bin) writes for `input` in `mode`,
// made in a directory of its own; the run must complete.
Bytes output_of(const std::string& program, const char* mode, const Bytes& input);

}  // namespace tenvik_test

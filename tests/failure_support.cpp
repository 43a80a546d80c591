// SPDX-License-Identifier: MIT
#include "failure_support.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tenvik_test {

using namespace std::chrono_literals;

Bytes sample(std::size_t n, std::uint32_t seed, const char* alphabet) {
    const std::size_t letters = std::strlen(alphabet);
    Bytes b(n, '\0');
    std::uint32_t s = seed;
    for (auto& c : b) {
        s = s * 1664525u + 1013904223u;
        c = alphabet[(s >> 24) % letters];
    }
    return b;
}

// What tenvik writes for `data` in `mode`, made in a directory of its own.
Bytes coded(const char* mode, const Bytes& data) { return output_of(tenvik_bin, mode, data); }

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

std::vector<std::string> temporaries(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find(".tenvik-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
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

namespace {

// The /proc entry of the stage of a file that process `pid` writes in
// place: the one regular file open for reading and writing (the input is
// only read, and the old file only written; a replacement's temporary is
// opened so too, but a run that writes in place has none).  Empty while it
// has none open.
fs::path stage_entry(pid_t pid) {
    std::error_code ignored;
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const auto& entry : fs::directory_iterator(proc + "/fd", ignored)) {
        std::ifstream fdinfo(proc + "/fdinfo/" + entry.path().filename().string());
        std::string key;
        unsigned long flags = 0;
        bool read_write = false;
        while (fdinfo >> key)
            if (key == "flags:" && fdinfo >> std::oct >> flags) {
                read_write = (flags & O_ACCMODE) == O_RDWR;
                break;
            }
        struct stat info {};
        if (read_write && ::stat(entry.path().c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return entry.path();
    }
    return {};
}

}  // namespace

long stage_size(pid_t pid) {
    const fs::path entry = stage_entry(pid);
    struct stat info {};
    if (entry.empty() || ::stat(entry.c_str(), &info) != 0) return -1;
    return static_cast<long>(info.st_size);
}

std::string stage_location(pid_t pid) {
    const fs::path entry = stage_entry(pid);
    std::error_code ignored;
    if (entry.empty()) return {};
    // "/dir/.out.tenvik-XXXXXX", or "/dir/#123 (deleted)" for an unnamed one.
    const std::string target = fs::read_symlink(entry, ignored).string();
    const auto slash = target.rfind('/');
    return slash == std::string::npos ? std::string() : target.substr(0, slash);
}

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

const Layout new_output{.name = "new", .setup = [](const TempDir&) {}, .after = {{"out", std::nullopt}}};
const Layout existing_output{.name = "existing",
                             .setup = [](const TempDir& d) { write_file(d / "out", old_content); },
                             .after = {{"out", old_content}}};
// The other name is a file the user did not name: it must keep its content.
const Layout hard_linked_output{.name = "hard_link",
                                .setup =
                                    [](const TempDir& d) {
                                        write_file(d / "out", old_content);
                                        fs::create_hard_link(d / "out", d / "other");
                                    },
                                .after = {{"out", old_content}, {"other", old_content}}};
const Layout linked_output{.name = "symlink",
                           .setup =
                               [](const TempDir& d) {
                                   fs::create_directory(d / "sub");
                                   write_file(d / "sub/real", old_content);
                                   fs::create_symlink("sub/real", d / "out");
                               },
                           .after = {{"sub/real", old_content}},
                           .link_target = "sub/real",
                           .final_dir = "sub",
                           .final_name = "real"};
const Layout dangling_output{.name = "dangling",
                             .setup =
                                 [](const TempDir& d) {
                                     fs::create_directory(d / "sub");
                                     fs::create_symlink("sub/real", d / "out");
                                 },
                             .after = {{"sub/real", std::nullopt}},
                             .link_target = "sub/real",
                             .final_dir = "sub",
                             .final_name = "real"};

// Another user's file in a sticky directory is written in place, from a
// stage beside it that is copied over it only once the run has succeeded:
// a run ended before then leaves it as it was too.
const Layout in_place_output{
    .name = "in_place",
    .setup =
        [](const TempDir& d) {
            fs::permissions(d.path(), fs::perms::all | fs::perms::sticky_bit);
            write_file(d / "out", old_content);
            fs::permissions(d / "out", fs::perms::all & ~fs::perms::owner_exec &
                                           ~fs::perms::group_exec & ~fs::perms::others_exec);
            if (::chown((d / "out").c_str(), nobody_uid, nobody_uid) != 0)
                throw std::runtime_error("chown failed");
        },
    .after = {{"out", old_content}},
    .needs_root = true};

// After SIGKILL nothing can be cleaned up: one stale temporary file, beside
// the final file and named for it, may remain; never anything under the name.
void expect_as_before(const TempDir& dir, const Layout& layout, bool stale_allowed) {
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

// A copy of the program that any user may run: the build tree may lie where
// an unprivileged user may not go.
std::string runnable_copy(const TempDir& dir) {
    const std::string program = (dir / "tenvik").string();
    fs::copy_file(tenvik_bin, program, fs::copy_options::overwrite_existing);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return program;
}

fs::path shared_directory(const fs::path& at) {
    fs::create_directory(at);
    fs::permissions(at, fs::perms::all | fs::perms::sticky_bit);
    return at;
}

namespace {

void put_little_endian(Bytes& to, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) to.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

Bytes acl(const std::vector<AclEntry>& entries) {
    constexpr std::uint32_t version = 2;
    Bytes bytes;
    put_little_endian(bytes, version, 4);
    for (const AclEntry& e : entries) {
        put_little_endian(bytes, e.tag, 2);
        put_little_endian(bytes, e.perm, 2);
        put_little_endian(bytes, e.id, 4);
    }
    return bytes;
}

}  // namespace tenvik_test

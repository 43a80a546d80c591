// SPDX-License-Identifier: MIT
// What the tests of failed, killed and refused runs share: sample data and
// its coded form, the temporary files a run leaves, how a run stands seen
// from /proc, and the layouts of an output with what must hold of them
// after a run that did not complete.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "harness.hpp"

namespace tenvik_test {

// `n` bytes of text made of `alphabet`'s characters, the same for a seed.
Bytes sample(std::size_t n, std::uint32_t seed = 7, const char* alphabet = "tenvik keeps your bytes\n");

// What tenvik writes for `data` in `mode` ("c" unless said), made in a
// directory of its own.
Bytes coded(const char* mode, const Bytes& data);
inline Bytes coded(const Bytes& data) { return coded("c", data); }

// The input of a run in `mode`: `data` itself to compress, or its compressed
// form to decompress.
Bytes input_for(const char* mode, const Bytes& data);

// The environment entry that preloads the fault-injecting library.
std::string preload();

extern const Bytes old_content;  // what an existing output holds before the run

// Polls `condition` for up to five seconds.
bool wait_for(const std::function<bool()>& condition);

void write_all(int fd, const Bytes& data);

// The temporary files of a run writing `base` in `dir`: ".base.tenvik-"
// and six characters.
std::vector<std::string> temporaries(const fs::path& dir, const std::string& base);
// Every name in `dir` that holds ".tenvik-": any run's temporary or stage.
std::vector<std::string> temporaries(const fs::path& dir);
// Every name in `dir`, whatever it is: what a run may have left there.
std::vector<std::string> entries(const fs::path& dir);

// The descriptor by which process `pid` writes its output: a temporary file,
// or the file "out" or "sub/real" itself; -1 while it has none open.
int output_descriptor(pid_t pid);
bool writing_output(pid_t pid);
// The size of the stage of a file that process `pid` writes in place, found
// by /proc whatever its name, or whether it has one: the regular file that
// the process has open for reading and writing; -1 while it has none open.
long stage_size(pid_t pid);
// The directory that stage is in, as the process sees it; empty while it
// has none open.
std::string stage_location(pid_t pid);
// How far process `pid` has written its output, from /proc's "pos:" line.
long output_position(pid_t pid);
// Whether tenvik, as process `pid`, sleeps in a system call: with a regular
// input, the only one that can wait is the opening of an output pipe.
bool sleeping(pid_t pid);

// How the output "out" stands before a run, and what must hold of the files
// after a run that did not complete: each file as it was, the name of a new
// output still free, a link still a link, no temporary file left.
struct Layout {
    const char* name;
    std::function<void(const TempDir&)> setup = {};
    std::map<std::string, std::optional<Bytes>> after = {};  // nullopt: must not exist
    const char* link_target = nullptr;  // "out" is a symbolic link to this
    const char* final_dir = ".";        // where the final file, and so the temporary, lie
    const char* final_name = "out";
    bool needs_root = false;            // the setup makes another user's file
};

extern const Layout new_output;
extern const Layout existing_output;
extern const Layout hard_linked_output;  // another name of the file must keep its content
extern const Layout linked_output;       // through a symbolic link
extern const Layout dangling_output;     // through a link to no file yet
extern const Layout in_place_output;     // another user's file in a sticky directory

// After SIGKILL nothing can be cleaned up: one stale temporary file, beside
// the final file and named for it, may remain; never anything under the name.
void expect_as_before(const TempDir& dir, const Layout& layout, bool stale_allowed = false);

// A copy of the program that any user may run: the build tree may lie where
// an unprivileged user may not go.
std::string runnable_copy(const TempDir& dir);

// A new directory at `at` that any user may write, sticky as /tmp is: the
// temporary directory of runs as other users.  Returns `at`.
fs::path shared_directory(const fs::path& at);

// A user with no account, for what a third party plants: ownership needs no
// entry in /etc/passwd.
constexpr unsigned other_uid = 4242;

// An access control list in the kernel's own form for the xattr
// system.posix_acl_access: a version, then (tag, permissions, id) entries,
// each field little-endian whatever the processor (so that a big-endian
// program under qemu-user hands the kernel what it reads).
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};
constexpr std::uint16_t acl_user_obj = 0x01, acl_user = 0x02, acl_group_obj = 0x04,
                        acl_mask = 0x10, acl_other = 0x20;
constexpr std::uint32_t acl_no_id = 0xFFFFFFFF;
Bytes acl(const std::vector<AclEntry>& entries);

}  // namespace tenvik_test

// SPDX-License-Identifier: MIT
// Real kernels for the faults that live in them: file systems mounted for a
// test (a tmpfs, xfs on a loop device, a FUSE file system of the tests' own
// that fails chosen calls), and a seccomp filter that denies chosen calls to
// the program.  Each says why it cannot be had, for the test to skip with.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "harness.hpp"

namespace tenvik_test {

// A file system mounted at `at` for the life of the object; `error` says
// why not, when it could not be.
struct Mounted {
    fs::path at;
    std::string error;
    Mounted() = default;
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    ~Mounted();

protected:
    bool mounted = false;
    fs::path image;   // a loop device's backing file, removed at the end
    pid_t daemon = -1;  // a FUSE file system's process
    friend struct LoopFs;
};

// A tmpfs of its own (it keeps extended attributes of any size and number).
struct Tmpfs : Mounted {
    explicit Tmpfs(const fs::path& where, const char* options = "size=64m");
};

// A journaling file system ("xfs", "ext4" or "btrfs") on a loop device, in
// an image file beside the mount point.  Its journal is committed only when
// a sync asks for it (or after minutes), never on its own while a test
// runs, so that a power cut shows what the syncs put on the disk.
struct LoopFs : Mounted {
    LoopFs(const fs::path& where, const std::string& type);
    // Stops the file system as a power cut would, without writing its log
    // (the shutdown ioctl that xfs, ext4 and btrfs share), then unmounts it
    // and mounts it again, so that only what reached the disk is found.
    // Empty, or why it failed.
    std::string power_cut_and_remount();

private:
    std::string options;  // the mount's options
};

struct Xfs : LoopFs {
    explicit Xfs(const fs::path& where) : LoopFs(where, "xfs") {}
};

// The tests' FUSE file system over `backing`, with the faults named in
// `faults` ("fsync", "dirsync", "flush", "quota", "lose", "flock", "slow",
// "listxattr", "getxattr", comma-separated; faults/faulty_fs.c says what each
// does).
struct FaultyFs : Mounted {
    FaultyFs(const fs::path& backing, const fs::path& where, const std::string& faults);
};

// Why `program` cannot be run here, or "" when it can.
std::string missing_program(const std::string& program);

// The words that run `program` with `args` with the calls named in `calls`
// (comma-separated: flistxattr, listxattr, fchmod, fchown, fallocate, flock,
// linkat...) failing with
// errno `error`; empty, with `why` set, where no seccomp filter can be had.
std::vector<std::string> denying(const std::string& calls, int error, std::string& why);

// The path of the launcher that denies calls, and of the FUSE file system.
inline const std::string deny_calls_bin = TENVIK_DENY_CALLS_BIN;
inline const std::string faulty_fs_bin = TENVIK_FAULTY_FS_BIN;
// Why the build has no FUSE file system, where it has none: the skip's reason.
inline const std::string faulty_fs_missing = TENVIK_FAULTY_FS_MISSING;

// A copy of the program under test in `dir` that every user may run, for
// runs as another user (the build tree may lie where they may not go).
std::string runnable_by_all(const fs::path& dir);

}  // namespace tenvik_test

// SPDX-License-Identifier: MIT
#include "kernel_fixtures.hpp"

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tenvik_test {

namespace {

// Runs a host program, for the set-up; "" or what it said when it failed.
std::string system_run(const std::string& program, const std::vector<std::string>& args) {
    const RunResult r = run(program, args, "/");
    if (r.status == 0) return "";
    return program + " failed: " + r.err + r.out;
}

dev_t device_of(const fs::path& path) {
    // The braces zero the structure. 0 stands for a failed stat, so a caller has to treat it as no
    // answer and not as a device.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

}  // namespace

std::string missing_program(const std::string& program) {
    // The name has to be a full path, since access does not search PATH.
    if (::access(program.c_str(), X_OK) == 0) return "";
    return program + " is not installed";
}

Mounted::~Mounted() {
    // A lazy unmount detaches the tree even while a file in it is still open, so a test that
    // leaves one open does not keep the mount. The flag is set only after a mount has succeeded,
    // so nothing else mounted at that path is taken down.
    if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    // Set above 0 only in a parent that forked a child and has not yet reaped it.
    if (daemon > 0) {
        int status = 0;
        // The daemon ends once its file system is gone.
        for (int i = 0; i < 200 && ::waitpid(daemon, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Once the loop has reaped the child, this call returns -1 and the kill is skipped. 0
        // means that the child still runs after 200 waits of 10 ms, about 2 seconds.
        if (::waitpid(daemon, &status, WNOHANG) == 0) {
            ::kill(daemon, SIGTERM);
            ::waitpid(daemon, &status, 0);
        }
    }
    std::error_code ignored;
    // Done after the unmount, as the image backs the mounted file system. The error code overload
    // keeps a destructor from throwing, and an image that was never created is no error.
    if (!image.empty()) fs::remove(image, ignored);
}

Tmpfs::Tmpfs(const fs::path& where, const char* options) {
    at = where;
    fs::create_directories(at);
    // Each failure leaves a reason in the error text and the flag false, so the object can still
    // be destroyed normally.
    if (::geteuid() != 0)
        error = "mounting a tmpfs needs root";
    else if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0)
        error = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
    else
        mounted = true;
}

LoopFs::LoopFs(const fs::path& where, const std::string& type) {
    at = where;
    fs::create_directories(at);
    image = at.string() + ".img";
    if (::geteuid() != 0) {
        error = "mounting a loop device needs root";
        return;
    }
    // The journal's commit interval, where the file system has one, made
    // longer than any test: a commit of its own would hide a missing sync.
    std::vector<std::string> mkfs;
    if (type == "xfs") {
        mkfs = {"/usr/sbin/mkfs.xfs", "-q"};
    } else if (type == "ext4") {
        mkfs = {"/usr/sbin/mkfs.ext4", "-q", "-F"};
        // The leading comma lets this be appended to "loop", giving "loop,commit=600". For xfs the
        // string stays empty and the option is plain "loop".
        options = ",commit=600";
    } else if (type == "btrfs") {
        mkfs = {"/usr/sbin/mkfs.btrfs", "-q"};
        options = ",commit=600";
    } else {
        error = "no such file system here: " + type;
        return;
    }
    // The assignment clears the error text when the program is there, so an empty text after the
    // constructor means success.
    if (!(error = missing_program(mkfs.front())).empty()) {
        error += type == "xfs" ? " (install xfsprogs)" : type == "ext4" ? " (install e2fsprogs)"
                                                                        : " (install btrfs-progs)";
        return;
    }
    {
        const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The smallest xfs that mkfs.xfs makes, and room enough for btrfs.
        if (fd < 0 || ::ftruncate(fd, off_t{300} << 20) != 0) {
            error = "cannot make the image file";
            if (fd >= 0) ::close(fd);
            return;
        }
        ::close(fd);
    }
    const std::string program = mkfs.front();
    // The first word was the program itself; what remains are its arguments, with the image added
    // last.
    mkfs.erase(mkfs.begin());
    mkfs.push_back(image.string());
    if (!(error = system_run(program, mkfs)).empty()) return;
    if (!(error = system_run("/bin/mount", {"-t", type, "-o", "loop" + options, image.string(),
                                            at.string()}))
             .empty()) {
        error = "cannot mount " + type + " on a loop device here: " + error;
        return;
    }
    mounted = true;
}

std::string LoopFs::power_cut_and_remount() {
    // The shutdown that xfs_io -x -c shutdown makes, without -f: the log is
    // not flushed, as it would not be by a power cut.
    constexpr unsigned long shutdown_request = _IOR('X', 125, std::uint32_t);
    std::uint32_t no_log_flush = 2;
    const int fd = ::open(at.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::string("open: ") + std::strerror(errno);
    const int shut = ::ioctl(fd, shutdown_request, &no_log_flush);
    // Saved before close, which may change errno. This local hides the member of the same name,
    // which this method leaves alone.
    const int error = errno;
    ::close(fd);
    if (shut != 0 && error == ENOSYS) {
        // An emulator (qemu-user) that does not pass the ioctl through:
        // the host's xfs_io makes the same request, natively.
        if (std::string e = system_run("/usr/sbin/xfs_io", {"-x", "-c", "shutdown", at.string()});
            !e.empty())
            return "the shutdown ioctl: " + std::string(std::strerror(error)) + ", and " + e;
    } else if (shut != 0) {
        return std::string("the shutdown ioctl: ") + std::strerror(error);
    }
    // Not a lazy unmount: the old instance must be gone before the next mount, or its cached state
    // could still be seen. A file left open makes this fail as busy, and the reason is returned.
    if (::umount2(at.c_str(), 0) != 0) return std::string("umount: ") + std::strerror(errno);
    // Cleared before the new mount is tried, so that if it fails the destructor does not unmount a
    // second time.
    mounted = false;
    if (std::string e = system_run("/bin/mount", {"-o", "loop" + options, image.string(), at.string()});
        !e.empty())
        return e;
    mounted = true;
    return "";
}

FaultyFs::FaultyFs(const fs::path& backing, const fs::path& where, const std::string& faults) {
    at = where;
    fs::create_directories(at);
    if (faulty_fs_bin.empty()) {
        error = "the FUSE file system was not built: " + faulty_fs_missing;
        return;
    }
    if (::geteuid() != 0) {
        error = "mounting a FUSE file system for other users needs root";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        error = "no /dev/fuse here";
        return;
    }
    // Mounting over a directory changes the device number that stat reports for it. The old number
    // is taken before the fork so that the child cannot mount first.
    const dev_t before = device_of(at);
    daemon = ::fork();
    if (daemon == 0) {
        ::setenv("FAULTY_FS_FAIL", faults.c_str(), 1);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execl(faulty_fs_bin.c_str(), faulty_fs_bin.c_str(), backing.c_str(), at.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Up to 500 waits of 10 ms, about 5 seconds. Readiness is judged from the mount point alone,
    // with no message from the child.
    for (int i = 0; i < 500; ++i) {
        // The test against 0 keeps a stat that fails while the mount is coming up from counting as
        // a new device.
        if (device_of(at) != before && device_of(at) != 0) {
            mounted = true;
            return;
        }
        int status = 0;
        if (::waitpid(daemon, &status, WNOHANG) == daemon) {
            // The child has been reaped here, also when exec failed and it left with 127.
            // Resetting the id stops the destructor from waiting for or signalling a process
            // number that may since have been reused.
            daemon = -1;
            error = "the FUSE file system could not be mounted here";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "the FUSE file system did not come up";
}

std::vector<std::string> denying(const std::string& calls, int error, std::string& why) {
    if (under_emulation()) {
        why = "the emulator would take the filter for itself";
        return {};
    }
    // The number goes first, then the call list as one word: EPERM with "fchmod,fchown" gives "1"
    // and "fchmod,fchown". The reason is left untouched on this path.
    return {std::to_string(error), calls};
}

std::string runnable_by_all(const fs::path& dir) {
    const fs::path program = dir / "tenvik";
    std::error_code ignored;
    // An existing copy is reused, so repeated calls with one directory copy once. A failed copy
    // throws.
    if (!fs::exists(program, ignored)) fs::copy_file(tenvik_bin, program);
    // Sets mode 0755 outright, whatever mode the copy came with.
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return program.string();
}

}  // namespace tenvik_test

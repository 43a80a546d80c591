// SPDX-License-Identifier: MIT
#include "files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include "descriptors.hpp"
#include "output_guard.hpp"
#include "paths.hpp"

namespace tenvik {

namespace {

// The temporary file is ".NAME.tenvik-XXXXXX": hidden, next to NAME, and
// recognisably ours, so that one left by a killed run can be told apart.
constexpr char temp_tag[] = ".tenvik-";
constexpr std::size_t temp_random_chars = 6;
constexpr char temp_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int temp_attempts = 100;  // names already taken before giving up

// A file replaced by another kind between looking at it and opening it is
// looked at again, this many times in all.
constexpr int open_attempts = 3;

constexpr mode_t new_file_mode = 0666;  // less the umask, as for any new file
constexpr mode_t private_mode = 0600;   // until an old file's bits are copied
constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether writing `output` would destroy `input`: the same regular file, or
// the same block device (two device nodes of one disk have different inodes
// but the same device number).  A terminal or /dev/null named twice, as
// /dev/stdin and /dev/stdout may be, is fine.
bool destroys_input(const struct stat& output, const struct stat& input) {
    if (S_ISREG(output.st_mode) && S_ISREG(input.st_mode)) return same_inode(output, input);
    if (S_ISBLK(output.st_mode) && S_ISBLK(input.st_mode)) return output.st_rdev == input.st_rdev;
    return false;
}

// Finds the file that `name` leads to, following symbolic links in its last
// component as open(2) does, and opens the directory that holds it as
// out.dir, with the file's name in it as out.base.  `exists` tells whether
// that file exists (a dangling link leads to one that does not), and `info`
// is then its lstat.  Returns false, with nothing left open, when the name
// is left to open(2): an odd last component, a link that may not be
// followed, a directory that cannot be opened, or names too long.
bool locate(const char* name, OutputFile& out, bool& exists, struct stat& info) {
    char path[PATH_MAX];
    const std::size_t length = std::strlen(name);
    if (length >= sizeof path) return false;
    std::memcpy(path, name, length + 1);
    int at = AT_FDCWD;  // where a relative path starts: a link's own directory
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        char dir_name[PATH_MAX];
        const bool named = split(path, dir_name, out.base);
        const int dir = named ? ::openat(at, dir_name, O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
        if (at != AT_FDCWD) ::close(at);
        at = AT_FDCWD;
        if (dir < 0) return false;
        if (::fstatat(dir, out.base, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                ::close(dir);
                return false;
            }
            exists = false;
        } else if (S_ISLNK(info.st_mode)) {
            const ssize_t n =
                may_follow(dir, info) ? ::readlinkat(dir, out.base, path, sizeof path) : -1;
            if (n <= 0 || n >= static_cast<ssize_t>(sizeof path)) {
                ::close(dir);
                return false;
            }
            path[n] = '\0';
            at = dir;
            continue;
        } else {
            exists = true;
        }
        out.dir = dir;
        return true;
    }
    if (at != AT_FDCWD) ::close(at);
    return false;
}

// Whether the file `base` in `dir` is a mount point of its own, as a file
// bind-mounted over another is in a container: rename(2) cannot replace it.
bool is_mount_point(int dir, const char* base, const struct stat& info) {
    struct statx file {}, parent {};
    if (::statx(dir, base, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file) == 0 &&
        ::statx(dir, "", AT_EMPTY_PATH, STATX_MNT_ID, &parent) == 0 &&
        (file.stx_mask & parent.stx_mask & STATX_MNT_ID) != 0)
        return file.stx_mnt_id != parent.stx_mnt_id;
    struct stat d {};
    return ::fstat(dir, &d) != 0 || d.st_dev != info.st_dev;  // a kernel without mount ids
}

// Whether the existing regular file open as `info` may be replaced by a new
// file renamed over it: `name` must lead to it in a directory where rename(2)
// can put another file in its place, and where doing so keeps the
// directory's rules.  In a sticky directory a file of another user is left
// to open(2) as before, which applies the kernel's own rules for it there.
// On success out.dir and out.base say where it is.
bool replaceable(const char* name, const struct stat& info, OutputFile& out) {
    bool exists = false;
    struct stat found {};
    if (!locate(name, out, exists, found)) return false;
    struct stat dir {};
    const bool ok = exists && S_ISREG(found.st_mode) && same_inode(found, info) &&
                    !is_mount_point(out.dir, out.base, info) && ::fstat(out.dir, &dir) == 0 &&
                    ((dir.st_mode & S_ISVTX) == 0 || info.st_uid == ::geteuid());
    if (!ok) {
        ::close(out.dir);
        out.dir = -1;
    }
    return ok;
}

// The random part of a temporary name.  getrandom(2) is not always there
// (an old kernel, a seccomp filter); the clock, the process and a count
// then make a name that is at least new for this run.
void fill_random(std::uint8_t (&bytes)[temp_random_chars]) {
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bytes))
        return;
    static std::uint64_t count = 0;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                      (static_cast<std::uint64_t>(::getpid()) << 40) ^ ++count;
    for (auto& b : bytes) {
        x ^= x << 13;  // xorshift64: enough to spread the bits over the name
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x);
    }
}

// ".BASE.tenvik-XXXXXX", with BASE shortened as much as the name needs to
// fit in a directory entry.
void make_temp_name(const char* base, char (&temp)[NAME_MAX + 1]) {
    constexpr std::size_t fixed = 1 + (sizeof temp_tag - 1) + temp_random_chars;
    const std::size_t keep = std::min(std::strlen(base), std::size_t{NAME_MAX} - fixed);
    char* p = temp;
    *p++ = '.';
    std::memcpy(p, base, keep);
    p += keep;
    std::memcpy(p, temp_tag, sizeof temp_tag - 1);
    p += sizeof temp_tag - 1;
    std::uint8_t noise[temp_random_chars];
    fill_random(noise);
    for (std::uint8_t b : noise) *p++ = temp_alphabet[b % (sizeof temp_alphabet - 1)];
    *p = '\0';
}

// Creates the temporary file beside out.base in out.dir, guarded from the
// moment it exists.  Returns its descriptor, or -1 with errno set.
int create_temporary(OutputFile& out, mode_t mode) {
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        make_temp_name(out.base, out.temp);
        int error = 0;
        {
            SignalsHeld hold;
            const int fd = ::openat(out.dir, out.temp,
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                guard_temporary(out.dir, out.temp);
                return fd;
            }
            error = errno;
        }
        if (error != EEXIST) {
            errno = error;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// The replacement takes the old file's permission bits, and its owner and
// group as far as this user may give them; failing that it stays this
// user's, as any new file would be.  The setuid and setgid bits are not
// carried over: a compressed stream is no program to run with another's
// rights, and a write by anyone but root clears them in place too.
void copy_owner_and_mode(int fd, const struct stat& old) {
    if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not this user's to give: the file stays this user's.
    }
    if (::fchmod(fd, old.st_mode & permission_bits) != 0) {
        // A file system without permission bits: nothing to keep.
    }
}

// open(2) with `flags` (a new file gets new_file_mode), and fstat(2) of what
// it opened.  Returns the descriptor, or -1 with `error` set and nothing open.
int open_and_stat(const char* name, int flags, struct stat& info, int& error) {
    const int fd = ::open(name, flags, new_file_mode);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// The old way, for a regular file whose directory takes no new file: open,
// refuse the input itself, empty, and guard.  A name that open(2) alone
// should judge (a missing directory, a directory, no permission) ends here
// too, and gets the same refusal as ever.
OutputFile open_in_place(const char* name, const struct stat& input) {
    OutputFile out;
    out.kind = OutputKind::InPlace;
    // open(2) may create the file, which must be guarded before a signal
    // can end the run.  No O_TRUNC: the file must not be emptied before we
    // know that it is not the input.
    SignalsHeld hold;
    struct stat info {};
    const int fd = open_and_stat(name, O_WRONLY | O_CREAT | O_CLOEXEC, info, out.error);
    if (fd < 0) return out;
    if (destroys_input(info, input)) {
        ::close(fd);
        out.same_as_input = true;
        return out;
    }
    if (!S_ISREG(info.st_mode)) {
        out.kind = OutputKind::Direct;
        out.fd = fd;
        return out;
    }
    struct stat name_info {};
    const bool named = ::lstat(name, &name_info) == 0 && S_ISREG(name_info.st_mode) &&
                       same_inode(name_info, info);
    if (!guard_in_place(name, fd, named)) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    if (::ftruncate(fd, 0) != 0) {
        out.error = errno;
        keep_output();  // untouched, so not ours to remove
        ::close(fd);
        return out;
    }
    out.fd = fd;
    return out;
}

// A pipe, terminal, device or socket.  Opening a pipe waits for a reader,
// with no signal held back, so that the user can end the wait.  `retry`
// is set when the name turned out to be a regular file after all.
OutputFile open_direct(const char* name, const struct stat& input, bool& retry) {
    OutputFile out;
    struct stat info {};
    const int fd = open_and_stat(name, O_WRONLY | O_CLOEXEC, info, out.error);
    if (fd < 0) return out;
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        ::close(fd);
        retry = true;
        return out;
    }
    if (destroys_input(info, input)) {
        ::close(fd);
        out.same_as_input = true;
        return out;
    }
    out.fd = fd;
    return out;
}

}  // namespace

int open_input(const char* name, struct stat& info, bool* inherited) {
    int fd = inherited_descriptor(name, STDIN_FILENO, -1);
    *inherited = fd >= 0;
    if (fd == -2 || (*inherited && !opened_for(fd, O_RDONLY))) return -1;
    if (!*inherited) fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    if (error != 0) {
        if (!*inherited) ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {

// The output through a descriptor the program was started with.  Its own
// duplicate, so that closing it at the end reports a failed write-back
// without closing the standard descriptor that messages may still need.
OutputFile open_inherited(int fd, const struct stat& input) {
    OutputFile out;
    out.kind = OutputKind::Inherited;
    struct stat info {};
    if (!opened_for(fd, O_WRONLY) || ::fstat(fd, &info) != 0) {
        out.error = errno;
        return out;
    }
    if (destroys_input(info, input)) {
        out.same_as_input = true;
        return out;
    }
    out.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (out.fd < 0) out.error = errno;
    return out;
}

}  // namespace

OutputFile open_output(const char* name, const struct stat& input, int input_fd) {
    const int inherited = inherited_descriptor(name, STDOUT_FILENO, input_fd);
    if (inherited >= 0) return open_inherited(inherited, input);
    if (inherited == -2) {
        OutputFile out;
        out.error = errno;
        return out;
    }
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        struct stat target {};
        if (::stat(name, &target) != 0) {
            // Anything but a missing file is for open(2) to report, as before.
            if (errno != ENOENT) break;
            OutputFile out;
            bool exists = false;
            struct stat found {};
            if (!locate(name, out, exists, found)) break;
            if (exists) {  // created since: look again
                ::close(out.dir);
                continue;
            }
            out.fd = create_temporary(out, new_file_mode);
            if (out.fd < 0) {
                ::close(out.dir);
                break;  // open(2) says why, or creates the file after all
            }
            out.kind = OutputKind::Replacing;
            return out;
        }
        if (S_ISDIR(target.st_mode)) break;  // refused by open(2) with EISDIR, as before
        if (!S_ISREG(target.st_mode)) {
            bool retry = false;
            OutputFile out = open_direct(name, input, retry);
            if (retry) continue;
            return out;
        }

        // An existing regular file.  Opening it for writing, though nothing
        // is written through this descriptor, refuses it exactly as writing
        // in place would: no permission, a read-only file system, a
        // program that is running.
        const int probe = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (probe < 0) {
            if (errno == ENOENT) continue;  // removed since: look again
            OutputFile out;
            out.error = errno;
            return out;
        }
        struct stat info {};
        if (::fstat(probe, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(probe);
            continue;
        }
        if (destroys_input(info, input)) {
            ::close(probe);
            OutputFile out;
            out.same_as_input = true;
            return out;
        }
        OutputFile out;
        if (replaceable(name, info, out)) {
            out.fd = create_temporary(out, private_mode);
            if (out.fd >= 0) {
                ::close(probe);
                copy_owner_and_mode(out.fd, info);
                out.kind = OutputKind::Replacing;
                            return out;
            }
            ::close(out.dir);  // the directory takes no new file: in place
        }
        ::close(probe);
        break;
    }
    return open_in_place(name, input);
}

int complete_output(OutputFile& output) {
    const int fd = output.fd;
    output.fd = -1;
    if (::close(fd) != 0) return errno;
    if (output.kind == OutputKind::Replacing) {
        // Held back, so that no signal falls between the rename and
        // forgetting the temporary file, whose name is now the user's.
        SignalsHeld hold;
        if (::renameat(output.dir, output.temp, output.dir, output.base) != 0) return errno;
        keep_output();
        ::close(output.dir);
        output.dir = -1;
        return 0;
    }
    keep_output();
    return 0;
}

}  // namespace tenvik

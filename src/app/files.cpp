// SPDX-License-Identifier: MIT
#include "files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "attributes.hpp"
#include "capabilities.hpp"
#include "descriptors.hpp"
#include "directory_flags.hpp"
#include "durability.hpp"
#include "lock.hpp"
#include "loop_device.hpp"
#include "output_guard.hpp"
#include "paths.hpp"

#if defined(TENVIK_HAVE_GETRANDOM)
#include <sys/random.h>
#endif

namespace tenvik {

namespace {

// The temporary file is ".NAME.tenvik-XXXXXX": hidden, next to NAME, and
// recognisably ours, so that one left by a killed run can be told apart.
constexpr char temp_tag[] = ".tenvik-";
constexpr std::size_t temp_random_chars = 6;
constexpr char temp_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int temp_attempts = 100;  // names already taken before giving up

// A name whose file is replaced by another kind between looking at it and
// opening it is looked at again, this many times in all.
constexpr int open_attempts = 3;

constexpr mode_t new_file_mode = 0666;  // less the umask, as for any new file
constexpr mode_t private_mode = 0600;   // until an old file's rules are copied

// Looking up names in a directory opened only to name it: O_PATH needs no
// read permission on it, as the kernel's own lookup needs none.
#if defined(TENVIK_HAVE_O_PATH)
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Opening a file whose name this program has resolved itself: a link put in
// its place since is not followed, and a FIFO put there does not block the
// open (so that no open ever waits with signals held).
constexpr int resolved_flags = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Whether writing `output` (open as `fd`) would destroy `input`: the same
// regular file, the same block device (two device nodes of one disk have
// different inodes but the same device number), or a loop device whose
// backing file is the input.  A terminal or /dev/null named twice, as
// /dev/stdin and /dev/stdout may be, is fine.
bool destroys_input(int fd, const struct stat& output, const struct stat& input) {
    if (S_ISREG(output.st_mode) && S_ISREG(input.st_mode)) return same_inode(output, input);
    if (S_ISBLK(output.st_mode) && S_ISBLK(input.st_mode)) return output.st_rdev == input.st_rdev;
    if (S_ISBLK(output.st_mode)) return loop_backed_by(fd, input);
    return false;
}

// The rule of the kernel's fs.protected_fifos, kept whatever that setting
// says: in a sticky directory that anyone may write (/tmp), a FIFO is opened
// as an output only by its owner or when it belongs to the directory's
// owner, so that nobody can plant one there to receive another user's data.
bool refused_fifo(int dir_fd, const struct stat& fifo) {
    struct stat dir {};
    if (!S_ISFIFO(fifo.st_mode)) return false;
    if (::fstat(dir_fd, &dir) != 0) return true;
    return is_shared_sticky(dir) && fifo.st_uid != ::geteuid() && fifo.st_uid != dir.st_uid;
}

// The name has an odd last component ("", ".", "..", a trailing slash): it
// cannot name a file to write, and open(2) says why.
constexpr int left_to_the_kernel = -1;

// Finds the file that `name` leads to, following symbolic links in its last
// component as open(2) does, and opens the directory that holds it as
// out.dir, with the file's name in it as out.base.  `exists` tells whether
// that file exists (a dangling link leads to one that does not), and `info`
// is then its lstat.  The directories in the middle of each path are the
// kernel's to walk, with its own rules for them; the last component is
// looked up here, so that every later open can refuse to follow anything.
// Returns 0, left_to_the_kernel, or an errno with nothing left open: EACCES
// for a link that the kernel's rule for shared directories would not let
// this user follow (may_follow), whatever the kernel's setting for it.
int locate(const char* name, OutputFile& out, bool& exists, struct stat& info) {
    // Static, as the other path buffers of the opening: it runs once, on the
    // one thread, and the program must fit in a small stack (ulimit -s 64).
    static char path[PATH_MAX];
    const std::size_t length = std::strlen(name);
    if (length >= sizeof path) return ENAMETOOLONG;
    std::memcpy(path, name, length + 1);
    int at = AT_FDCWD;  // where a relative path starts: a link's own directory
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        static char dir_name[PATH_MAX];
        if (!split(path, dir_name, out.base)) {
            if (at != AT_FDCWD) ::close(at);
            return left_to_the_kernel;
        }
        const int dir = ::openat(at, dir_name, directory_flags);
        const int open_error = errno;
        if (at != AT_FDCWD) ::close(at);
        at = AT_FDCWD;
        if (dir < 0) return open_error;
        int error = 0;
        if (::fstatat(dir, out.base, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) error = errno;
            exists = false;
        } else if (S_ISLNK(info.st_mode)) {
            if (!may_follow(dir, info)) {
                error = EACCES;
            } else {
                const ssize_t n = ::readlinkat(dir, out.base, path, sizeof path);
                if (n < 0) error = errno;
                else if (n == 0 || n >= static_cast<ssize_t>(sizeof path)) error = ENAMETOOLONG;
                else {
                    path[n] = '\0';
                    at = dir;
                    continue;
                }
            }
        } else {
            exists = true;
        }
        if (error != 0) {
            ::close(dir);
            return error;
        }
        out.dir = dir;
        return 0;
    }
    if (at != AT_FDCWD) ::close(at);
    return ELOOP;
}

// Whether the file `base` in `dir` is a mount point of its own, as a file
// bind-mounted over another is in a container: rename(2) cannot replace it.
bool is_mount_point(int dir, const char* base, const struct stat& info) {
#if defined(TENVIK_HAVE_STATX_MOUNT_ID)
    struct statx file {}, parent {};
    if (::statx(dir, base, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file) == 0 &&
        ::statx(dir, "", AT_EMPTY_PATH, STATX_MNT_ID, &parent) == 0 &&
        (file.stx_mask & parent.stx_mask & STATX_MNT_ID) != 0)
        return file.stx_mnt_id != parent.stx_mnt_id;
#else
    (void)base;
#endif
    // Without mount ids: a file on another device than its directory.  A
    // bind mount from the same file system is not seen, and rename(2) then
    // fails with EBUSY after the data is written, as a failed run.
    struct stat d {};
    return ::fstat(dir, &d) != 0 || d.st_dev != info.st_dev;
}

// Whether the existing regular file `info`, found as out.base in out.dir,
// may be replaced by a new file renamed over it: rename(2) must be able to
// put another file in its place, and doing so must keep the directory's
// rules.  In a sticky directory a file of another user is written in place,
// where the kernel's own rules for it there apply.
bool replaceable(const OutputFile& out, const struct stat& info) {
    struct stat dir {};
    return !is_mount_point(out.dir, out.base, info) && ::fstat(out.dir, &dir) == 0 &&
           ((dir.st_mode & S_ISVTX) == 0 || info.st_uid == ::geteuid()) &&
           !refuses_replacement(out.dir);
}

// The random part of a temporary name.  Where the system's generator is not
// there (an old kernel, a seccomp filter), the clock, the process and a
// count make a name that is at least new for this run.
void fill_random(std::uint8_t (&bytes)[temp_random_chars]) {
#if defined(TENVIK_HAVE_GETRANDOM)
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bytes))
        return;
#elif defined(TENVIK_HAVE_ARC4RANDOM)
    ::arc4random_buf(bytes, sizeof bytes);
    return;
#endif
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

// How much of `base` fits in `room` bytes without cutting a UTF-8 character
// in two: the cut moves back over continuation bytes (10xxxxxx) to the start
// of the character, so that the temporary's name is as valid a name as the
// final one wherever names must be UTF-8.
std::size_t utf8_prefix(const char* base, std::size_t room) {
    const std::size_t length = std::strlen(base);
    if (length <= room) return length;
    std::size_t keep = room;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    return keep;
}

// ".BASE.tenvik-XXXXXX", with BASE shortened as much as the name needs to
// fit in a directory entry.
void make_temp_name(const char* base, char (&temp)[NAME_MAX + 1]) {
    constexpr std::size_t fixed = 1 + (sizeof temp_tag - 1) + temp_random_chars;
    const std::size_t keep = utf8_prefix(base, std::size_t{NAME_MAX} - fixed);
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

// Creates a temporary file for `base` in `dir`, its name in `temp`, guarded
// from the moment it exists.  Returns its descriptor, or -1 with errno set.
int create_temporary_in(int dir, const char* base, char (&temp)[NAME_MAX + 1], mode_t mode) {
    for (int attempt = 0; attempt < temp_attempts; ++attempt) {
        make_temp_name(base, temp);
        int error = 0;
        {
            SignalsHeld hold;
            // Readable too: a stage is read back to be copied over the old file.
            const int fd = ::openat(dir, temp,
                                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            if (fd >= 0) {
                guard_temporary(dir, temp);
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

// The temporary file beside out.base in out.dir.
int create_temporary(OutputFile& out, mode_t mode) {
    return create_temporary_in(out.dir, out.base, out.temp, mode);
}

// Whether a failure to create the temporary file means that the directory
// takes no new file by its rules (no write permission, a read-only or an
// immutable file system or directory), so that the old file may only be
// written in place.  Any other failure (a full disk or inode table, a quota,
// too many open files, no memory, an I/O error) fails the run: writing in
// place would destroy the old file for want of room to keep it.
bool refused_by_rule(int error) { return error == EACCES || error == EPERM || error == EROFS; }

OutputFile failure(int error) {
    OutputFile out;
    out.error = error;
    return out;
}

// Where a file written in place may have its stage.
enum class Stage {
    beside,     // a new name may be made and removed beside the output
    elsewhere,  // not there: in $TMPDIR
    made,       // the temporary file already open as out.fd is the stage
};

// The directory for stages away from the output: $TMPDIR, as for any
// program's temporary files, else /tmp.
int stage_directory() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    return ::open(dir, directory_flags);
}

// A stage for the output written in place: a private temporary file that
// takes the result while the run may still fail.  Returns its descriptor,
// with out.dir and out.temp set to its directory and name, or -1 when none
// can be had (no room, no directory that takes it); out.dir is then closed.
int make_stage(OutputFile& out, Stage where) {
    if (where == Stage::beside) {
        const int fd = create_temporary(out, private_mode);
        if (fd >= 0) return fd;
    }
    ::close(out.dir);
    out.dir = stage_directory();
    if (out.dir < 0) return -1;
    const int fd = create_temporary_in(out.dir, out.base, out.temp, private_mode);
    if (fd < 0) {
        ::close(out.dir);
        out.dir = -1;
    }
    return fd;
}

// The existing regular file open as `fd` (its fstat `info`, found as
// out.base in out.dir) written in place: locked for the run, and written
// from a stage once the run has succeeded.  Only where no stage can be had
// is it guarded and emptied now, and written directly: only there may the
// old content go before the new one is whole.
OutputFile write_in_place(OutputFile out, int fd, const struct stat& info, const char* name,
                          Stage where) {
    out.kind = OutputKind::InPlace;
    out.name = name;
    if (const int error = lock_for_writing(fd)) {
        ::close(fd);
        if (where == Stage::made) {
            ::close(out.fd);
            remove_incomplete_output();
        }
        ::close(out.dir);
        return failure(error);
    }
    const int stage = where == Stage::made ? out.fd : make_stage(out, where);
    if (stage >= 0) {
        out.fd = stage;
        out.target = fd;
        return out;
    }
    // The name is removed on failure only where it is the file itself, not
    // a link to it, and still leads to this file then.
    struct stat name_info {};
    const bool named = ::lstat(name, &name_info) == 0 && S_ISREG(name_info.st_mode) &&
                       same_inode(name_info, info);
    SignalsHeld hold;
    if (!guard_in_place(name, fd, named)) {
        const int error = errno;
        ::close(fd);
        if (out.dir >= 0) ::close(out.dir);
        return failure(error);
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        keep_output();  // untouched, so not ours to remove
        ::close(fd);
        if (out.dir >= 0) ::close(out.dir);
        return failure(error);
    }
    if (out.dir >= 0) ::close(out.dir);
    out.dir = -1;
    out.fd = fd;
    return out;
}

// No file is at the name yet: a new temporary file beside it, or, in a
// directory that takes new files but lets none be replaced or removed
// (append-only), the file itself, created and written in place.
OutputFile open_new(OutputFile out, const char* name, bool& retry) {
    if (refuses_replacement(out.dir)) {
        // O_EXCL: nothing is followed and nothing waits, so the signals may
        // be held.  The new file cannot be removed here if the run fails;
        // it stays empty instead, its stage being elsewhere.
        int fd = -1;
        struct stat info {};
        {
            SignalsHeld hold;
            fd = ::openat(out.dir, out.base, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          new_file_mode);
        }
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            ::close(out.dir);
            if (error == EEXIST) retry = true;
            return failure(error);
        }
        return write_in_place(out, fd, info, name, Stage::elsewhere);
    }
    out.fd = create_temporary(out, new_file_mode);
    if (out.fd < 0) {
        const int error = errno;
        ::close(out.dir);
        return failure(error);
    }
    out.kind = OutputKind::Replacing;
    return out;
}

// A pipe, terminal, device or socket, found as out.base in out.dir.
// Opening a pipe waits for a reader, with no signal held back, so that the
// user can end the wait.
OutputFile open_direct(OutputFile out, const struct stat& input, bool& retry) {
    const int fd = ::openat(out.dir, out.base, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    const int open_error = errno;
    struct stat info {};
    const bool ok = fd >= 0 && ::fstat(fd, &info) == 0;
    const int error = fd < 0 ? open_error : errno;
    const bool fifo_refused = ok && refused_fifo(out.dir, info);
    ::close(out.dir);
    out.dir = -1;
    if (!ok) {
        if (fd >= 0) ::close(fd);
        if (error == ELOOP || error == ENOENT) retry = true;  // replaced by a link, or gone
        return failure(error);
    }
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || fifo_refused) {
        ::close(fd);
        if (fifo_refused) return failure(EACCES);
        retry = true;  // another kind of file since: look again
        return failure(EAGAIN);
    }
    if (destroys_input(fd, info, input)) {
        ::close(fd);
        out.same_as_input = true;
        return out;
    }
    out.kind = OutputKind::Direct;
    out.fd = fd;
    return out;
}

// Opens the existing file `base` in `dir` only to look at it: its identity
// and its attributes.  Where the system can, the descriptor only names the
// file, so that neither a missing read permission nor a lease that another
// program holds on it stands in the way.
int open_to_look(int dir, const char* base) {
#if defined(TENVIK_HAVE_PROC_FD) && defined(TENVIK_HAVE_O_PATH)
    // Its attributes are then read through /proc, which must be there.
    if (::access("/proc/self/fd", X_OK) == 0)
        return ::openat(dir, base, O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
    const int fd = ::openat(dir, base, O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) return fd;
    return ::openat(dir, base, resolved_flags);  // a file that this user may only write
}

// Opens the existing file, looked at as `info`, for writing in place.
// Returns the descriptor, or -1 with errno set (EAGAIN when another file
// has taken its name since).
int open_to_write(const OutputFile& out, const struct stat& info) {
    const int fd = ::openat(out.dir, out.base, resolved_flags);
    if (fd < 0) return -1;
    struct stat now {};
    if (::fstat(fd, &now) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(now.st_mode) || !same_inode(now, info)) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Whether an error of opening the old file means that the name changed
// under the run: gone, a link or a FIFO with no reader in its place since.
bool name_changed(int error) {
    return error == ENOENT || error == ELOOP || error == ENXIO || error == EAGAIN;
}

// Whether the existing file `info` is a program that is running, which no
// one may write (ETXTBSY).  Only an open for writing tells, and only a file
// that someone may execute can be running, so other files are never opened
// for writing here, and no lease on them is broken.  Any other outcome of
// the open (a lease held on the program: EWOULDBLOCK) is left to the steps
// that follow.
bool running_program(const OutputFile& out, const struct stat& info) {
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
    const int fd = ::openat(out.dir, out.base, resolved_flags);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ETXTBSY;
}

// An existing regular file, found as out.base in out.dir with lstat `found`.
OutputFile open_existing(OutputFile out, const struct stat& found, const struct stat& input,
                         const char* name, bool& retry) {
    const int look = open_to_look(out.dir, out.base);
    struct stat info {};
    if (look < 0 || ::fstat(look, &info) != 0) {
        const int error = errno;
        if (look >= 0) ::close(look);
        ::close(out.dir);
        if (name_changed(error)) retry = true;
        return failure(error);
    }
    const auto give_up = [&](int error) {
        ::close(look);
        if (out.dir >= 0) ::close(out.dir);
        if (name_changed(error)) retry = true;
        return failure(error);
    };
    if (!S_ISREG(info.st_mode) || !same_inode(info, found)) return give_up(EAGAIN);
    if (destroys_input(look, info, input)) {
        ::close(look);
        ::close(out.dir);
        out.same_as_input = true;
        return out;
    }
    // Refused as writing it would be: no permission, a read-only file
    // system, an immutable file; asked without opening it for writing.
    if (::faccessat(out.dir, out.base, W_OK, AT_EACCESS) != 0) return give_up(errno);
    if (running_program(out, info)) return give_up(ETXTBSY);
    const auto in_place = [&](Stage where) {
        const int fd = open_to_write(out, info);
        if (fd < 0) {
            const int error = errno;
            if (where == Stage::made) {
                ::close(out.fd);
                remove_incomplete_output();
            }
            return give_up(error);
        }
        ::close(look);
        return write_in_place(out, fd, info, name, where);
    };
    if (!replaceable(out, info))
        return in_place(refuses_replacement(out.dir) ? Stage::elsewhere : Stage::beside);
    // Read before anything is created: a file whose attributes cannot be
    // read cannot be replaced without losing them, nor written in place
    // without risking its content for a reason that no rule gives.
    if (const int error = load_access_rules(look)) return give_up(error);
    const int temp = create_temporary(out, private_mode);
    if (temp < 0) {
        const int error = errno;
        if (refused_by_rule(error)) return in_place(Stage::elsewhere);
        return give_up(error);
    }
    const RulesResult rules = copy_access_rules(temp, info);
    switch (rules.outcome) {
    case RulesCopied::all:
        break;
    case RulesCopied::failed:
        ::close(temp);
        remove_incomplete_output();
        return give_up(rules.error);
    case RulesCopied::acl_refused:
        // Its access control list cannot be had by a new file: replacing it
        // would let in users whom the list shuts out.
    case RulesCopied::owner_refused:
        // Nor its owner or group: replacing it would take it from them.
        // The temporary file, still private, is the stage.
        out.fd = temp;
        return in_place(Stage::made);
    }
    ::close(look);
    out.fd = temp;
    out.kind = OutputKind::Replacing;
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
    if (!opened_for(fd, O_WRONLY) || ::fstat(fd, &info) != 0) return failure(errno);
    if (destroys_input(fd, info, input)) {
        out.same_as_input = true;
        return out;
    }
    out.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (out.fd < 0) out.error = errno;
    return out;
}

// A name whose last component names no file ("", ".", "..", a trailing
// slash): open(2) gives the reason, such as EISDIR or ENOENT.
OutputFile open_odd_name(const char* name) {
    const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return failure(errno);
    ::close(fd);
    return failure(EISDIR);
}

}  // namespace

OutputFile open_output(const char* name, const struct stat& input, int input_fd) {
    const int inherited = inherited_descriptor(name, STDOUT_FILENO, input_fd);
    if (inherited >= 0) return open_inherited(inherited, input);
    if (inherited == -2) return failure(errno);
    OutputFile last;
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        OutputFile out;
        bool exists = false;
        struct stat found {};
        const int looked = locate(name, out, exists, found);
        if (looked == left_to_the_kernel) return open_odd_name(name);
        if (looked != 0) return failure(looked);
        // Set when the name changed under the open: look again.
        bool retry = false;
        if (!exists) {
            last = open_new(out, name, retry);
        } else if (S_ISDIR(found.st_mode)) {
            ::close(out.dir);
            return failure(EISDIR);
        } else if (!S_ISREG(found.st_mode)) {
            if (refused_fifo(out.dir, found)) {
                ::close(out.dir);
                return failure(EACCES);
            }
            last = open_direct(out, input, retry);
        } else {
            last = open_existing(out, found, input, name, retry);
        }
        if (!retry) return last;
    }
    return last;  // the name kept changing under the run
}

namespace {

// Static, as the other buffers of the run: one thread, and a small stack.
char copy_buffer[std::size_t{1} << 16];

// Copies all of the file open as `from` over the file open as `to` from its
// start, and cuts `to` where the copy ends.  Returns 0 or an errno.
int copy_over(int from, int to) {
    if (::lseek(from, 0, SEEK_SET) != 0 || ::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) != 0)
        return errno;
    for (;;) {
        const ssize_t n = ::read(from, copy_buffer, sizeof copy_buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, copy_buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            done += w;
        }
    }
}

// The stage is whole: it goes over the old file, which from here on is
// guarded as a file written in place (emptied, and its name removed, if
// the copy fails part way), and is then removed.
int complete_from_stage(OutputFile& output) {
    const int stage = output.fd;
    const int target = output.target;
    output.fd = -1;
    output.target = -1;
    struct stat info {}, name_info {};
    if (::fstat(target, &info) != 0) return errno;
    const bool named = ::lstat(output.name, &name_info) == 0 && S_ISREG(name_info.st_mode) &&
                       same_inode(name_info, info);
    {
        SignalsHeld hold;
        if (!guard_in_place(output.name, target, named)) return errno;
    }
    int error = copy_over(stage, target);
    if (error == 0) error = flush_file(target);
    if (error == 0 && ::close(target) != 0) error = errno;
    else if (error != 0) ::close(target);
    ::close(stage);
    if (error != 0) return error;
    SignalsHeld hold;
    ::unlinkat(output.dir, output.temp, 0);
    keep_output();
    ::close(output.dir);
    output.dir = -1;
    return 0;
}

}  // namespace

int complete_output(OutputFile& output) {
    if (output.kind == OutputKind::InPlace && output.target >= 0) return complete_from_stage(output);
    const int fd = output.fd;
    output.fd = -1;
    // Synced before the rename: a name that leads to the new file must
    // never come before its data on the disk.
    int error = output.kind == OutputKind::Replacing || output.kind == OutputKind::InPlace
                    ? flush_file(fd)
                    : flush_written_descriptor(fd);
    if (error != 0) {
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0) return errno;
    if (output.kind == OutputKind::Replacing) {
        {
            // Held back, so that no signal falls between the rename and
            // forgetting the temporary file, whose name is now the user's.
            SignalsHeld hold;
            if (::renameat(output.dir, output.temp, output.dir, output.base) != 0) return errno;
            keep_output();
        }
        // The new name on the disk, before the run says it is done.  Should
        // this fail, the file is whole under its name all the same, and the
        // old one gone: the run fails, but nothing is removed.
        error = flush_directory(output.dir);
        ::close(output.dir);
        output.dir = -1;
        return error;
    }
    keep_output();
    return 0;
}

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "stage.hpp"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capabilities.hpp"
#include "durability.hpp"
#include "file_identity.hpp"
#include "link_walk.hpp"
#include "output_guard.hpp"
#include "temp_name.hpp"
#include "temporary.hpp"

namespace tenvik {

namespace {

// Opens a stage without a name in the directory `dir`.  Returns 0 with
// `into` owning it, or the errno of the refusal (EOPNOTSUPP where the file
// system or the system has no such files).
int open_unnamed(int dir, UniqueFd& into) {
#if defined(TENVIK_HAVE_O_TMPFILE)
    into.reset(::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, private_mode));
    return into.valid() ? 0 : errno;
#else
    (void)dir;
    (void)into;
    return EOPNOTSUPP;
#endif
}

// The stage in the directory `at.dir`: without a name where it can be,
// else a named one, private and guarded.  Returns 0 or an errno.
int stage_in(NamedPlace& at, UniqueFd& into) {
    if (open_unnamed(at.dir.get(), into) == 0) {
        at.temp[0] = '\0';
        return 0;
    }
    // Refused, or failed as a named file would fail too (no permission, no
    // room), which the named one then says.
    return create_temporary(at, private_mode, into);
}

// Static, as the other buffers of the run: one thread, and a small stack.
char copy_buffer[std::size_t{1} << 16];

// Copies all of the file open as `from` over the file open as `to` from its
// start, and cuts `to` to `length`, which is what `from` must hold.
// `touched` says whether anything of `to` may have changed.  Returns 0 or
// an errno.
int copy_over(int from, int to, off_t length, bool& touched) {
    touched = false;
    if (::lseek(from, 0, SEEK_SET) != 0 || ::lseek(to, 0, SEEK_SET) != 0) return errno;
    off_t copied = 0;
    for (;;) {
        const ssize_t n = ::read(from, copy_buffer, sizeof copy_buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, copy_buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            touched = true;
            done += w;
        }
        copied += n;
    }
    if (copied != length) return EIO;  // the stage is not what was written to it
    touched = true;
    while (::ftruncate(to, length) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

// Reserves the blocks for `length` bytes of the file open as `fd` without
// changing its length or content, so that a full file system or quota is
// found before the old file is written over rather than half way through.
// A file system that cannot reserve (EOPNOTSUPP) is left to the copy.
// Returns 0 or an errno.
int reserve_room(int fd, off_t length) {
#if defined(TENVIK_HAVE_FALLOCATE_KEEP_SIZE)
    if (length == 0) return 0;
    while (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) != 0) {
        if (errno == EINTR) continue;
        return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
    }
#else
    (void)fd;
    (void)length;
#endif
    return 0;
}

#if defined(TENVIK_HAVE_O_TMPFILE)
constexpr int name_attempts = 100;  // names already taken before giving up

// One try at naming the unnamed stage open as `fd` `name` in `dir`: by its
// entry in /proc, which any user may link from, else by the descriptor
// itself, where the kernel lets this user.  Returns 0 or an errno.
int link_once(int fd, int dir, const char* name) {
#if defined(TENVIK_HAVE_PROC_FD)
    char own[32];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, own, dir, name, AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
#endif
    return ::linkat(fd, "", dir, name, AT_EMPTY_PATH) == 0 ? 0 : errno;
}
#endif

// Gives the unnamed stage open as `fd` a name in its directory, `at.temp`.
// Returns 0, or an errno with `at.temp` empty.
int link_unnamed(NamedPlace& at, int fd) {
    int error = EOPNOTSUPP;
#if defined(TENVIK_HAVE_O_TMPFILE)
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        make_temp_name(at.base, at.temp);
        error = link_once(fd, at.dir.get(), at.temp);
        if (error != EEXIST) break;
    }
    if (error == 0) return 0;
#else
    (void)fd;
#endif
    at.temp[0] = '\0';
    return error;
}

// Copies the stage open as `fd`, `length` bytes, into a new named file in
// its directory, `at.temp`.  Returns 0, or an errno with nothing left.
int copy_to_named(NamedPlace& at, int fd, off_t length) {
    MadeTemporary copy;  // removed on a failure
    int error = copy.create(at, private_mode);
    bool touched = false;
    if (error == 0) error = copy_over(fd, copy.get(), length, touched);
    if (error == 0) error = flush_file(copy.get());
    if (error == 0) error = copy.close();
    if (error != 0) {
        copy.discard();
        at.temp[0] = '\0';
        return error;
    }
    (void)copy.hand_on();  // closed, and guarded until keep_stage() keeps it
    return 0;
}

// The copy over the old file failed: the stage, which holds the whole
// result, is kept under a name, given to it now if it had none (or, where
// it cannot be linked, to a copy of it beside it).  Call with the signals
// held.
void keep_stage(InPlaceOutput& out, int fd, off_t length) {
    if (out.at.temp[0] == '\0' && link_unnamed(out.at, fd) != 0 &&
        copy_to_named(out.at, fd, length) != 0)
        return;  // nowhere to keep it: the failure is said alone
    keep_output();
    out.stage_kept = true;
}

}  // namespace

int make_stage(InPlaceOutput& out, Stage where, UniqueFd& into) {
    assert(!into.valid());
    assert(where != Stage::beside || out.at.dir.valid());
    out.stage_dir = nullptr;
    int error = 0;
    if (where == Stage::beside && (error = stage_in(out.at, into)) == 0) return 0;
    // Then where any program puts its temporary files: the user's choice
    // first, and the system's two places if that one cannot take it
    // (missing, not writable, full), so that a wrong $TMPDIR costs no more
    // than a slower copy.
    const char* const tmpdir = std::getenv("TMPDIR");
    const char* const places[] = {tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : nullptr, "/tmp",
                                  "/var/tmp"};
    for (const char* place : places) {
        if (place == nullptr) continue;
        error = open_directory(AT_FDCWD, place, out.at.dir);
        if (error == 0) error = stage_in(out.at, into);
        if (error == 0) {
            out.stage_dir = place;
            return 0;
        }
    }
    out.at.dir.reset();
    return error;
}

int complete_from_stage(InPlaceOutput& out, std::int64_t length) {
    assert(out.fd.valid() && out.target.valid() && out.at.dir.valid());
    const UniqueFd stage(out.fd.release());
    UniqueFd target(out.target.release());
    const auto size = static_cast<off_t>(length);
    // Nothing of the old file changes until the stage is known to hold the
    // whole result: a write-back error of its own (a quota or a disk that a
    // network file system reports only at the sync) comes from its sync,
    // and what it holds must be as long as what the run wrote into it.
    if (const int error = flush_file(stage.get())) return error;
    struct stat info {};
    if (::fstat(stage.get(), &info) != 0) return errno;
    if (info.st_size != size) return EIO;
    if (const int error = reserve_room(target.get(), size)) return error;

    // From the first byte written over the old file to the sync after the
    // last, no signal that can be caught comes in: the copy is bounded, and
    // a run ended half way would leave a file that is neither old nor new.
    SignalsHeld hold;
    bool touched = false;
    int error = copy_over(stage.get(), target.get(), size, touched);
    if (error == 0) error = flush_file(target.get());
    // A descriptor of its own, to empty the file should its close report a
    // write that failed.
    UniqueFd spare;
    if (error == 0) {
        spare.reset(::fcntl(target.get(), F_DUPFD_CLOEXEC, 0));
        error = target.close();
    }
    if (error == 0) {
        // The stage, done with, goes as a failed run's would: a named one
        // is removed, an unnamed one goes with its descriptor.
        remove_incomplete_output();
        out.at.dir.reset();
        return 0;
    }
    if (!touched) return error;  // the old file as it was; the caller removes the stage
    // The old file holds neither its old content nor the new now: the
    // stage, which holds all of the new content, is kept for the user, and
    // only then is the old file emptied, so that no part of a stream passes
    // for a whole one.  Where the stage could not be kept, the old file is
    // left as the copy left it: it may yet hold the whole new content, if
    // only its sync failed.
    keep_stage(out, stage.get(), size);
    const int written = target.valid() ? target.get() : spare.get();
    if (out.stage_kept && written >= 0) {
        // A failure to empty it changes nothing of what the message says.
        (void)!::ftruncate(written, 0);
    }
    return error;
}

const char* kept_stage_path(const InPlaceOutput& out) {
    if (!out.stage_kept) return nullptr;
    static char path[PATH_MAX + NAME_MAX + 2];
    const char* dir = out.stage_dir;
    std::size_t dir_length = dir != nullptr ? std::strlen(dir) : 0;
#if defined(TENVIK_HAVE_PROC_FD)
    static char found[PATH_MAX];
#endif
    if (dir == nullptr) {
        // Beside the output: where its name, as given, is the file itself,
        // the directory part of that name; through a link, the directory
        // as the system names it.
        struct stat named {}, file {};
        const char* const slash = std::strrchr(out.name, '/');
        if (::lstat(out.name, &named) == 0 && S_ISREG(named.st_mode) &&
            ::fstatat(out.at.dir.get(), out.at.base, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_inode(named, file)) {
            dir = out.name;
            dir_length = slash != nullptr ? static_cast<std::size_t>(slash - out.name) + 1 : 0;
        }
#if defined(TENVIK_HAVE_PROC_FD)
        else {
            char own[32];
            std::snprintf(own, sizeof own, "/proc/self/fd/%d", out.at.dir.get());
            const ssize_t n = ::readlink(own, found, sizeof found - 1);
            if (n > 0) {
                found[n] = '\0';
                dir = found;
                dir_length = static_cast<std::size_t>(n);
            }
        }
#endif
    }
    const bool slash_needed = dir_length > 0 && dir[dir_length - 1] != '/';
    std::snprintf(path, sizeof path, "%.*s%s%s", static_cast<int>(dir_length),
                  dir != nullptr ? dir : "", slash_needed ? "/" : "", out.at.temp);
    return path;
}

}  // namespace tenvik

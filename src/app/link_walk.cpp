// SPDX-License-Identifier: MIT
#include "link_walk.hpp"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "capabilities.hpp"
#include "file_identity.hpp"

namespace tenvik {

namespace {

// A directory opened only to name it, for the *at calls: O_PATH needs no
// read permission on it, as the kernel's own lookup needs none.
#if defined(TENVIK_HAVE_O_PATH)
constexpr int directory_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The walk failed with `error`, kept in `end`.
Walk failed(LinkEnd& end, int error) {
    end.error = error;
    return Walk::failed;
}

}  // namespace

int open_directory(int at, const char* path, UniqueFd& into) {
    into.reset(::openat(at, path, directory_flags));
    return into.valid() ? 0 : errno;
}

bool split(const char* path, char (&dir)[PATH_MAX], char (&base)[NAME_MAX + 1]) {
    const char* const slash = std::strrchr(path, '/');
    const char* const last = slash != nullptr ? slash + 1 : path;
    const std::size_t base_length = std::strlen(last);
    if (base_length == 0 || base_length > NAME_MAX || std::strcmp(last, ".") == 0 ||
        std::strcmp(last, "..") == 0)
        return false;
    std::memcpy(base, last, base_length + 1);
    if (slash == nullptr) {
        std::memcpy(dir, ".", 2);
        return true;
    }
    const std::size_t dir_length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (dir_length >= PATH_MAX) return false;
    std::memcpy(dir, path, dir_length);
    dir[dir_length] = '\0';
    return true;
}

bool is_shared_sticky(const struct stat& dir) {
    return (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
}

namespace {

// The kernel's rule for both links and FIFOs in a sticky directory that
// anyone may write: the entry `entry` found in `dir_fd` may have been
// planted there, being neither this user's nor the directory owner's.  A
// directory that cannot be asked is taken to be such a one.
bool maybe_planted(int dir_fd, const struct stat& entry) {
    struct stat dir {};
    if (::fstat(dir_fd, &dir) != 0) return true;
    return is_shared_sticky(dir) && entry.st_uid != ::geteuid() && entry.st_uid != dir.st_uid;
}

}  // namespace

bool may_follow(int dir_fd, const struct stat& link) { return !maybe_planted(dir_fd, link); }

bool refused_fifo(int dir_fd, const struct stat& fifo) {
    return S_ISFIFO(fifo.st_mode) && maybe_planted(dir_fd, fifo);
}

Walk walk_links(const char* name, LinkEnd& end, const struct stat* stop_at) {
    assert(name != nullptr && !end.dir.valid());
    // Static, as the other path buffers of the opening: it runs on the one
    // thread, and the program must fit in a small stack (ulimit -s 64).
    static char path[PATH_MAX];
    static char dir_name[PATH_MAX];
    const std::size_t length = std::strlen(name);
    if (length >= sizeof path) {
        return failed(end, ENAMETOOLONG);
    }
    std::memcpy(path, name, length + 1);
    UniqueFd at;  // where a relative link starts: the link's own directory
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        end.info = {};  // of this hop's file alone, never of the link before
        if (!split(path, dir_name, end.base)) return Walk::odd_name;
        UniqueFd dir;
        if (const int error = open_directory(at.valid() ? at.get() : AT_FDCWD, dir_name, dir))
            return failed(end, error);
        at.reset();
        if (stop_at != nullptr) {
            struct stat reached {};
            if (::fstat(dir.get(), &reached) != 0) return failed(end, errno);
            if (same_inode(reached, *stop_at)) {
                end.stopped = true;
                end.dir = std::move(dir);
                return Walk::found;
            }
        }
        if (::fstatat(dir.get(), end.base, &end.info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return failed(end, errno);
            end.exists = false;
        } else if (S_ISLNK(end.info.st_mode)) {
            if (!may_follow(dir.get(), end.info)) return failed(end, EACCES);
            const ssize_t n = ::readlinkat(dir.get(), end.base, path, sizeof path);
            if (n < 0) return failed(end, errno);
            if (n == 0 || n >= static_cast<ssize_t>(sizeof path)) return failed(end, ENAMETOOLONG);
            path[n] = '\0';
            at = std::move(dir);
            continue;
        } else {
            end.exists = true;
        }
        end.dir = std::move(dir);
        return Walk::found;
    }
    return failed(end, ELOOP);
}

}  // namespace tenvik

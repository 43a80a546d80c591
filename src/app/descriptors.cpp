// SPDX-License-Identifier: MIT
#include "descriptors.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capabilities.hpp"
#include "file_identity.hpp"
#include "link_walk.hpp"
#include "unique_fd.hpp"

namespace tenvik {

namespace {

unsigned closed_at_start = 0;  // bit N: standard descriptor N was closed

// Whether `info` is of /dev/null, under whatever name.
bool is_null_device(const struct stat& info) {
    struct stat null {};
    return S_ISCHR(info.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
           null.st_rdev == info.st_rdev;
}

// "N" as a descriptor number: digits only, as the kernel names them.
int parse_descriptor(const char* text) {
    if (*text == '\0') return -1;
    long n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        n = n * 10 + (*p - '0');
        if (n > INT_MAX) return -1;
    }
    return static_cast<int>(n);
}

// The names every POSIX system gives the standard descriptors, where no
// directory of descriptors can be asked.
int descriptor_by_spelling(const char* name) {
    if (std::strcmp(name, "/dev/stdin") == 0) return STDIN_FILENO;
    if (std::strcmp(name, "/dev/stdout") == 0) return STDOUT_FILENO;
    if (std::strcmp(name, "/dev/stderr") == 0) return STDERR_FILENO;
    constexpr char fd_dir[] = "/dev/fd/";
    if (std::strncmp(name, fd_dir, sizeof fd_dir - 1) == 0)
        return parse_descriptor(name + sizeof fd_dir - 1);
    return -1;
}

// Whether the standard descriptor `fd` was closed when the program started.
bool was_closed(int fd) {
    return fd >= STDIN_FILENO && fd <= STDERR_FILENO && (closed_at_start & (1u << fd)) != 0;
}

}  // namespace

int open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        closed_at_start |= 1u << fd;
        // The lowest free number is this one, since those below it are open.
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) return errno;
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    return 0;
}

bool own_descriptor_directory(struct stat& info) {
#if defined(TENVIK_HAVE_PROC_FD) && defined(TENVIK_HAVE_O_PATH)
    const UniqueFd own(::open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return own.valid() && ::fstat(own.get(), &info) == 0;
#else
    (void)info;
    return false;
#endif
}

Inherited inherited_descriptor(const char* name, const NameWalk& walked, int standard_fd, int skip,
                               int& fd) {
    // Found by the directory that the name ends in, so that no spelling is
    // missed; by its spelling where there is no such directory.
    const int named = !walked.by_directory ? descriptor_by_spelling(name)
                      : walked.walk == Walk::found && walked.end.stopped
                          ? parse_descriptor(walked.end.base)
                          : -1;
    if (named >= 0 && named != skip) {
        if (was_closed(named) || ::fcntl(named, F_GETFD) < 0) return Inherited::closed;
        fd = named;
        return Inherited::open;
    }
    if (named >= 0 || was_closed(standard_fd)) return Inherited::none;
    struct stat by_name {}, open_one {};
    if (::stat(name, &by_name) != 0 || ::fstat(standard_fd, &open_one) != 0) return Inherited::none;
    if (!same_inode(by_name, open_one) || is_null_device(open_one)) return Inherited::none;
    fd = standard_fd;
    return Inherited::open;
}

int open_for(int fd, int mode) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno;
    const int access = flags & O_ACCMODE;
    bool ok = access == O_RDWR || access == mode;
    // Not a capability of this build but a flag that a descriptor handed
    // over may carry, whatever this build opens itself (capabilities.hpp).
    if ((flags & TENVIK_O_PATH_FLAG) != 0) ok = false;  // a descriptor that only names a file
    return ok ? 0 : EBADF;
}

}  // namespace tenvik

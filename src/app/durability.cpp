// SPDX-License-Identifier: MIT
#include "durability.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capabilities.hpp"
#include "unique_fd.hpp"

namespace tenvik {

namespace {

// The sync of the file's data: 0, or -1 with errno set, as the call.
int sync_call(int fd) {
#if defined(TENVIK_HAVE_FDATASYNC)
    // The times that fsync would also write are not worth a second journal
    // commit: nothing reads them back to get the data.
    return ::fdatasync(fd);
#else
    return ::fsync(fd);
#endif
}

// Calls `call` (fsync or the data's sync) on `fd` until no signal breaks
// in.  Returns 0 or its errno; EINVAL, from something that cannot be
// synced, is no failure.
int sync_with(int (*call)(int), int fd) {
    while (call(fd) != 0) {
        if (errno == EINTR) continue;
        return errno == EINVAL ? 0 : errno;
    }
    return 0;
}

}  // namespace

int flush_file(int fd) { return sync_with(sync_call, fd); }

int flush_written_descriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) return 0;
    return flush_file(fd);
}

int flush_directory(int dir_fd) {
    const UniqueFd dir(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return errno == EACCES ? 0 : errno;
    return sync_with(::fsync, dir.get());
}

}  // namespace tenvik

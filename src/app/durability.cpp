// SPDX-License-Identifier: MIT
#include "durability.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "capabilities.hpp"
#include "file_system.hpp"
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

// Whether the file system of the file open as `fd` writes a rename that
// changed a file to the disk with that file's fsync(2).
bool commits_name_with_file(int fd) {
    return file_system_kind(fd) == FileSystemKind::journals_renames_with_the_file;
}

}  // namespace

int flush_file(int fd) { return sync_with(sync_call, fd); }

int flush_written_descriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) return 0;
    return flush_file(fd);
}

int prepare_name_sync(int dir_fd, int file_fd, NameSync& into) {
    into = NameSync{};
    into.fd.reset(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (into.fd.valid()) {
        into.of_directory = true;
        return 0;
    }
    if (errno != EACCES) return errno;
    // The file's own descriptor, kept past the close that is checked before
    // the rename; each close of a descriptor flushes as that one does.
    into.fd.reset(::fcntl(file_fd, F_DUPFD_CLOEXEC, 0));
    return into.fd.valid() ? 0 : errno;
}

int sync_name(NameSync& sync) {
    const UniqueFd fd(sync.fd.release());
    if (!fd.valid()) return 0;
    // The file's fsync, not the data's: a rename changes the inode alone.
    if (const int error = sync_with(::fsync, fd.get())) return error;
    if (sync.of_directory || commits_name_with_file(fd.get())) return 0;
#if defined(TENVIK_HAVE_SYNCFS)
    if (::syncfs(fd.get()) != 0) return errno;
#endif
    return 0;
}

}  // namespace tenvik

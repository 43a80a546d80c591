// SPDX-License-Identifier: MIT
// Fault injection for the tests, loaded into the program with LD_PRELOAD.
//
// Real read and write errors are hard to come by on demand, so this library
// stands between the program and the C library's read(2), write(2) and
// close(2) and makes them fail as a sick disk would.  Writes and closes fail
// on file descriptors 3 and up (the files the program opens, never its
// stdout and stderr); reads on any descriptor, since the program reads
// nothing but its input, which may have to take number 0, 1 or 2 when those
// were closed:
//
//   TENVIK_FAULT_READ_AFTER=N   reads fail with EIO once N bytes were read
//   TENVIK_FAULT_WRITE_AFTER=N  writes fail with ENOSPC once N bytes went out
//   TENVIK_FAULT_CLOSE=1        closing a descriptor that was written fails
//                               with EIO (after closing it), as a deferred
//                               write error on a network file system does
//   TENVIK_FAULT_SYNC=1         fsync(2), fdatasync(2) and syncfs(2) of a descriptor 3
//                               and up fail with EIO, as a write-back error
//                               reported at the sync does
//   TENVIK_FAULT_TRACE=PATH     appends to PATH a line for each sync, rename
//                               and close of a descriptor 3 and up, naming
//                               the file (by /proc/self/fd) and the call, so
//                               that a test can check their order
//   TENVIK_FAULT_RESIZE_INPUT=N after the first read of a regular file, that
//                               file is cut or grown to N bytes through a
//                               descriptor of its own, as another program
//                               writing it at the same time would
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

long long limit(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::atoll(value) : -1;
}

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Shortens `count` so that `done` stays within `limit` (-1: no limit);
// false when the limit has been reached and the call must fail.
bool within(long long limit, long long done, size_t& count) {
    if (limit < 0) return true;
    if (done >= limit) return false;
    if (static_cast<long long>(count) > limit - done) count = static_cast<size_t>(limit - done);
    return true;
}

// One line "CALL NAME" in the trace file, NAME being what the descriptor
// leads to (for a rename: the new name).  Written with the real write.
void trace(const char* call, int fd, const char* name = nullptr) {
    static const char* const path = std::getenv("TENVIK_FAULT_TRACE");
    if (path == nullptr || fd < 3) return;
    char target[PATH_MAX] = {};
    if (name == nullptr) {
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, target, sizeof target - 1);
        if (n > 0) target[n] = '\0';
        name = target;
    }
    static const auto real_write = next<ssize_t (*)(int, const void*, size_t)>("write");
    static const auto real_close = next<int (*)(int)>("close");
    const int out = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (out < 0) return;
    char line[PATH_MAX + 64];
    const int length = std::snprintf(line, sizeof line, "%s %s\n", call, name);
    if (length > 0) real_write(out, line, static_cast<size_t>(length));
    real_close(out);
}

// Cuts or grows the regular file open as `fd` to the size asked, once.
void resize_input(int fd) {
    static bool done = false;
    static const long long size = limit("TENVIK_FAULT_RESIZE_INPUT");
    struct stat info {};
    if (done || size < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    done = true;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    if (::truncate(link, static_cast<off_t>(size)) != 0) std::abort();
}

long long bytes_read = 0;
long long bytes_written = 0;
bool written[1024];

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    static const long long read_limit = limit("TENVIK_FAULT_READ_AFTER");
    if (!within(read_limit, bytes_read, count)) {
        errno = EIO;
        return -1;
    }
    const ssize_t n = real(fd, buf, count);
    if (n > 0) bytes_read += n;
    if (n > 0) resize_input(fd);
    return n;
}

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    static const long long write_limit = limit("TENVIK_FAULT_WRITE_AFTER");
    if (fd >= 3 && fd < 1024) written[fd] = true;
    if (fd >= 3 && !within(write_limit, bytes_written, count)) {
        errno = ENOSPC;
        return -1;
    }
    const ssize_t n = real(fd, buf, count);
    if (fd >= 3 && n > 0) bytes_written += n;
    return n;
}

extern "C" int close(int fd) {
    static const auto real = next<int (*)(int)>("close");
    static const bool fail = limit("TENVIK_FAULT_CLOSE") == 1;
    trace("close", fd);
    const int result = real(fd);
    if (fail && fd >= 3 && fd < 1024 && written[fd]) {
        errno = EIO;
        return -1;
    }
    return result;
}

namespace {

int sync_with(const char* call, int fd) {
    static const bool fail = limit("TENVIK_FAULT_SYNC") == 1;
    trace(call, fd);
    if (fail && fd >= 3) {
        errno = EIO;
        return -1;
    }
    const auto real = next<int (*)(int)>(call);
    return real(fd);
}

}  // namespace

extern "C" int fsync(int fd) { return sync_with("fsync", fd); }

extern "C" int fdatasync(int fd) { return sync_with("fdatasync", fd); }

extern "C" int syncfs(int fd) { return sync_with("syncfs", fd); }

extern "C" int renameat(int old_dir, const char* old_name, int new_dir, const char* new_name) {
    static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
    char names[2 * PATH_MAX + 4];
    std::snprintf(names, sizeof names, "%s %s", old_name, new_name);
    trace("renameat", 3, names);
    return real(old_dir, old_name, new_dir, new_name);
}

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
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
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
    const int result = real(fd);
    if (fail && fd >= 3 && fd < 1024 && written[fd]) {
        errno = EIO;
        return -1;
    }
    return result;
}

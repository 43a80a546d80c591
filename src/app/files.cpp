#include "files.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tenvik {

int open_input(const char* name, struct stat& info) {
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int error = 0;
    if (::fstat(fd, &info) != 0)
        error = errno;
    else if (S_ISDIR(info.st_mode))
        error = EISDIR;
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

OutputFile open_output(const char* name, const struct stat& input) {
    OutputFile out;
    // No O_TRUNC: the file must not be emptied before we know it is not the input.
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        out.error = errno;
        return out;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    // Only regular files can be destroyed by emptying; a terminal or
    // /dev/null named twice (as /dev/stdin and /dev/stdout may be) is fine.
    out.regular = S_ISREG(info.st_mode);
    if (out.regular && S_ISREG(input.st_mode) && info.st_dev == input.st_dev &&
        info.st_ino == input.st_ino) {
        ::close(fd);
        out.same_as_input = true;
        out.regular = false;  // not ours to remove
        return out;
    }
    if (out.regular && ::ftruncate(fd, 0) != 0) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    struct stat name_info {};
    out.named = out.regular && ::lstat(name, &name_info) == 0 && S_ISREG(name_info.st_mode) &&
                name_info.st_dev == info.st_dev && name_info.st_ino == info.st_ino;
    out.fd = fd;
    return out;
}

}  // namespace tenvik

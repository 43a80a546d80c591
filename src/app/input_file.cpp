// SPDX-License-Identifier: MIT
#include "input_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "descriptors.hpp"
#include "unique_fd.hpp"

namespace tenvik {

int open_input(const char* name, struct stat& info, bool& inherited, int& fd) {
    int given = -1;
    const Inherited found = inherited_descriptor(name, STDIN_FILENO, -1, given);
    inherited = found == Inherited::open;
    if (found == Inherited::closed) return EBADF;
    if (inherited) {
        // Not ours to close, whatever happens.
        if (const int error = open_for(given, O_RDONLY)) return error;
        if (::fstat(given, &info) != 0) return errno;
        if (S_ISDIR(info.st_mode)) return EISDIR;
        fd = given;
        return 0;
    }
    UniqueFd opened(::open(name, O_RDONLY | O_CLOEXEC));
    if (!opened.valid()) return errno;
    if (::fstat(opened.get(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    fd = opened.release();
    return 0;
}

}  // namespace tenvik

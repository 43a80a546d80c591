// SPDX-License-Identifier: MIT
#include "input_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "descriptors.hpp"
#include "link_walk.hpp"
#include "unique_fd.hpp"

namespace tenvik {

// Settles first whether the name means an inherited descriptor and opens it by name only if not.
// `fd` is written on success alone, so the caller must not use it after an error.
int open_input(const char* name, struct stat& info, bool& inherited, int& fd) {
    // Static: single-threaded, and small enough a stack (ulimit -s 64).
    static LinkEnd end;
    end = LinkEnd{};
    struct stat own {};
    const bool by_directory = own_descriptor_directory(own);
    // A failed walk does not end the open: it only informs the lookup below, and open(2) later
    // gives its own errno.
    const Walk walk = by_directory ? walk_links(name, end, &own) : Walk::failed;
    int given = -1;
    const Inherited found = inherited_descriptor(
        name, {.walk = walk, .end = end, .by_directory = by_directory}, STDIN_FILENO, -1, given);
    // Being static, `end` would otherwise keep the walk's directory open after the return.
    end = LinkEnd{};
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
    // errno is read before `opened` closes the descriptor on the way out.
    if (::fstat(opened.get(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) return EISDIR;
    fd = opened.release();
    return 0;
}

}  // namespace tenvik

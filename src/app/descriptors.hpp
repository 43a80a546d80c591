// SPDX-License-Identifier: MIT
// The descriptors the program was started with, and the names that lead to
// them.
//
// A filter's standard input and output are streams, not names: the shell may
// have read part of standard input already, opened standard output for
// appending, handed over a socket or another user's pipe, or left the very
// descriptor to be shared by the commands of a group.  Reopening
// /dev/stdin or /dev/stdout by name loses all of that (a new offset, a
// truncated file, "No such device or address" for a socket, "Permission
// denied" for another user's pipe).  So a name that leads to one of the
// program's own descriptors is used as that descriptor.
#pragma once

#include <sys/stat.h>

#include "link_walk.hpp"

namespace tenvik {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the run opens takes its number: an error message
// or the report line would otherwise be written into it.  Remembers which
// were closed, for inherited_descriptor().  Returns 0, or the errno of a
// failure to open /dev/null.
int open_standard_descriptors();

// This process's own directory of descriptors (/proc/self/fd, which /dev/fd
// leads to and /dev/stdin points into), its fstat in `info`: the walk of a
// name stops there (walk_links' `stop_at`), and the last component is then
// the descriptor's number.  Comparing the directory itself, not its
// spelling, finds /proc/PID/fd, relative paths and any link a user made to
// one of these.  False where there is none (no /proc mounted).
bool own_descriptor_directory(struct stat& info);

// A name walked by walk_links(), stopped at own_descriptor_directory() when
// `by_directory` (there was one to stop at).
struct NameWalk {
    Walk walk = Walk::failed;
    const LinkEnd& end;
    bool by_directory = false;
};

// Which descriptor the program was started with that `name`, walked as
// `walked`, leads to:
//
//  * a name of the process's own descriptor N (/dev/stdin, /dev/fd/N,
//    /proc/self/fd/N, and symbolic links to them), found by the directory
//    that the name ends in, or where there is no such directory, by the
//    names every POSIX system gives them;
//  * otherwise `standard_fd` when the name leads to the very file that is
//    open on it (a pipe, a socket, a terminal or a file under its own name),
//    /dev/null aside, which keeps nothing and may be opened anew.
//
// `skip` is a descriptor the run opened itself, which no name may lead to as
// if inherited (-1 for none).
enum class Inherited {
    none,    // an ordinary name, to open
    open,    // the descriptor, set in `fd`
    closed,  // a standard descriptor that was closed when the program started:
             // no stream at all, which the caller refuses with EBADF
};
Inherited inherited_descriptor(const char* name, const NameWalk& walked, int standard_fd, int skip,
                               int& fd);

// Whether `fd` is open with the access that `mode` (O_RDONLY or O_WRONLY)
// needs: 0, or EBADF (as a read or write through it would say), or the
// errno of asking.
int open_for(int fd, int mode);

}  // namespace tenvik

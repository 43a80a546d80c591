// SPDX-License-Identifier: MIT
#include "lock.hpp"

#include <cerrno>
#include <sys/file.h>

namespace tenvik {

int lock_for_writing(int fd) {
    // flock(2), not a record lock: it belongs to the open file, so the
    // guard's duplicate of the descriptor keeps it, and nothing that closes
    // another descriptor of the same file drops it.
    // A file system that takes no locks (NFS without its lock manager:
    // ENOLCK, EOPNOTSUPP) fails the run like any other failure: unlocked,
    // two runs could both copy their stages over the file and mix them.
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return errno;
    return 0;
}

}  // namespace tenvik

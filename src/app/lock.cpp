// SPDX-License-Identifier: MIT
#include "lock.hpp"

#include <cerrno>
#include <sys/file.h>

namespace tenvik {

int lock_for_writing(int fd) {
    // flock(2), not a record lock: it belongs to the open file, so the
    // guard's duplicate of the descriptor keeps it, and nothing that closes
    // another descriptor of the same file drops it.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        // NFS without lock support and the like: write as before, unlocked.
        if (errno == ENOLCK || errno == EOPNOTSUPP) return 0;
        return errno;
    }
    return 0;
}

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "byte_stream.hpp"

#include <cerrno>
#include <unistd.h>

namespace tenvik {

bool ByteStream::refill() {
    if (at_end) return false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, buffer_size);
        if (n > 0) {
            // Callers get here only with pos == end, so adding end while pos returns to 0 leaves
            // position() unchanged.
            base += static_cast<std::int64_t>(end);
            pos = 0;
            end = static_cast<std::size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        at_end = true;
        return false;
    }
}

void ByteStream::drain() {
    std::size_t done = 0;
    while (error == 0 && done < pos) {
        // A write may take only part: with pos 100 and 60 taken, the next pass offers the
        // remaining 40.
        const ssize_t n = ::write(fd, buf + done, pos - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            error = EIO;  // a device that takes nothing would otherwise spin here
        else if (errno != EINTR)
            error = errno;
    }
    // Counts pos rather than done, and empties the buffer even after an error, so put() still has
    // room.
    base += static_cast<std::int64_t>(pos);
    pos = 0;
}

}  // namespace tenvik

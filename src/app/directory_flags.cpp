// SPDX-License-Identifier: MIT
#include "directory_flags.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "capabilities.hpp"

#if defined(TENVIK_HAVE_FS_IOC_GETFLAGS)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace tenvik {

bool refuses_replacement(int dir_fd) {
#if defined(TENVIK_HAVE_FS_IOC_GETFLAGS)
    // The flags are read through a descriptor that can take an ioctl, which
    // one that only names the directory cannot.
    const int dir = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    int flags = 0;
    const bool known = ::ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(dir);
    return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
    (void)dir_fd;  // other systems' chflags are not asked for; rename then fails
    return false;
#endif
}

}  // namespace tenvik

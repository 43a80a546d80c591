// SPDX-License-Identifier: MIT
#include "file_identity.hpp"

#include "capabilities.hpp"

#if defined(TENVIK_HAVE_LOOP_STATUS)
#include <linux/loop.h>
#include <sys/ioctl.h>
#endif

namespace tenvik {

// Compares stat results to tell whether writing the output would overwrite the input;
// destroys_input() asks loop_backed_by() only when a block device is to be written from something
// that is not one.
bool loop_backed_by(int fd, const struct stat& file) {
#if defined(TENVIK_HAVE_LOOP_STATUS)
    if (!S_ISREG(file.st_mode)) return false;
    loop_info64 info {};
    if (::ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return false;  // not a bound loop device
    // Inode numbers repeat across file systems, so the device must match too.
    return info.lo_device == static_cast<__u64>(file.st_dev) &&
           info.lo_inode == static_cast<__u64>(file.st_ino);
#else
    (void)fd;
    (void)file;
    return false;
#endif
}

bool destroys_input(int fd, const struct stat& output, const struct stat& input) {
    if (S_ISREG(output.st_mode) && S_ISREG(input.st_mode)) return same_inode(output, input);
    if (S_ISBLK(output.st_mode) && S_ISBLK(input.st_mode)) return output.st_rdev == input.st_rdev;
    // The input may still be a pipe or terminal here, which loop_backed_by() answers with false
    // before any ioctl.
    if (S_ISBLK(output.st_mode)) return loop_backed_by(fd, input);
    return false;
}

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "replaceable.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "capabilities.hpp"
#include "unique_fd.hpp"

#if defined(TENVIK_HAVE_FS_IOC_GETFLAGS)
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace tenvik {

bool is_mount_point(int dir, const char* base, const struct stat& info) {
#if defined(TENVIK_HAVE_STATX_MOUNT_ID)
    struct statx file {}, parent {};
    if (::statx(dir, base, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file) == 0 &&
        ::statx(dir, "", AT_EMPTY_PATH, STATX_MNT_ID, &parent) == 0 &&
        (file.stx_mask & parent.stx_mask & STATX_MNT_ID) != 0)
        return file.stx_mnt_id != parent.stx_mnt_id;
#else
    (void)base;
#endif
    // Without mount ids: a file on another device than its directory.  A
    // bind mount from the same file system is not seen, and rename(2) then
    // fails with EBUSY after the data is written, as a failed run.
    struct stat d {};
    return ::fstat(dir, &d) != 0 || d.st_dev != info.st_dev;
}

bool refuses_replacement(int dir_fd) {
#if defined(TENVIK_HAVE_STATX_ATTRIBUTES)
    // statx answers through the descriptor that only names the directory,
    // so also in a directory that this user may write but not read, where
    // no descriptor that takes an ioctl can be had.  A file system that
    // reports neither flag is asked by the ioctl, as is a kernel without
    // statx.
    struct statx about {};
    constexpr auto refusing = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    if (::statx(dir_fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, 0, &about) == 0) {
        if ((about.stx_attributes & about.stx_attributes_mask & refusing) != 0) return true;
        if ((about.stx_attributes_mask & refusing) == refusing) return false;
    }
#endif
#if defined(TENVIK_HAVE_FS_IOC_GETFLAGS)
    // The flags are read through a descriptor that can take an ioctl, which
    // one that only names the directory cannot.
    const UniqueFd dir(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return false;
    int flags = 0;
    const bool known = ::ioctl(dir.get(), FS_IOC_GETFLAGS, &flags) == 0;
    return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
    (void)dir_fd;  // other systems' chflags are not asked for; rename then fails
    return false;
#endif
}

bool kept_by_sticky_rule(int dir_fd, const struct stat& info) {
    struct stat dir {};
    return ::fstat(dir_fd, &dir) != 0 || ((dir.st_mode & S_ISVTX) != 0 && info.st_uid != ::geteuid());
}

bool refused_by_rule(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "file_system.hpp"

#include "capabilities.hpp"

#if defined(TENVIK_HAVE_STATFS_MAGIC)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace tenvik {

FileSystemKind file_system_kind(int fd) {
#if defined(TENVIK_HAVE_STATFS_MAGIC)
    struct statfs about {};
    if (::fstatfs(fd, &about) != 0) return FileSystemKind::other;
    switch (static_cast<unsigned long>(about.f_type)) {
    case XFS_SUPER_MAGIC:
    case EXT4_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
        return FileSystemKind::journals_renames_with_the_file;
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
        return FileSystemKind::sizes_made_up;
    default:
        return FileSystemKind::other;
    }
#else
    (void)fd;
    return FileSystemKind::other;
#endif
}

}  // namespace tenvik

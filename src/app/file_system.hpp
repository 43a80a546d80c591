// SPDX-License-Identifier: MIT
#pragma once

namespace tenvik {

// What the program needs to know of the file system that holds a file: the
// few kinds whose behaviour it relies on or works around, and "other" for
// the rest and for systems that do not say which file system a file is on.
enum class FileSystemKind {
    other,
    // xfs, ext4 (and ext2/3, which share its magic number) and btrfs log a
    // rename with the inode it changed, so a file's fsync(2) puts its new
    // name on the disk too (measured with power cuts on all three).
    journals_renames_with_the_file,
    // /proc, sysfs, debugfs and their kin make up their files' sizes, which
    // say nothing of what a read gives.
    sizes_made_up,
};

// The kind of the file system that holds the file open as `fd`; "other"
// where it cannot be told.
FileSystemKind file_system_kind(int fd);

}  // namespace tenvik

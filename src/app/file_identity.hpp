// SPDX-License-Identifier: MIT
// Whether two names are one file, and whether writing one would destroy the
// other: the refusals that keep a run from overwriting its own input.
#pragma once

#include <sys/stat.h>

namespace tenvik {

// Whether two stats are of the same file: one device, one inode.
inline bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the block device open as `fd` is a loop device whose backing file
// is `file`: writing the device would overwrite that file.  False where the
// system cannot tell.
bool loop_backed_by(int fd, const struct stat& file);

// Whether writing `output` (open as `fd`) would destroy `input`: the same
// regular file, the same block device (two device nodes of one disk have
// different inodes but the same device number), or a loop device whose
// backing file is the input.  A terminal or /dev/null named twice, as
// /dev/stdin and /dev/stdout may be, is fine.
bool destroys_input(int fd, const struct stat& output, const struct stat& input);

}  // namespace tenvik

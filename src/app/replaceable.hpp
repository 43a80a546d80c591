// SPDX-License-Identifier: MIT
// Whether an existing file may be replaced by a new one renamed over it, or
// must be written in place: the cases where rename(2) cannot put another
// file in its place, or doing so would break the directory's rules.
#pragma once

#include <sys/stat.h>

namespace tenvik {

// Whether the file `base` in the directory `dir` (its lstat `info`) is a
// mount point of its own, as a file bind-mounted over another is in a
// container: rename(2) cannot replace it.
bool is_mount_point(int dir, const char* base, const struct stat& info);

// Whether the directory open as `dir_fd` is append-only or immutable
// (chattr +a, +i).  There a new file can be made (append-only) but not
// renamed over another nor removed, which rename(2) and unlink(2) say only
// after the data has been written: the output must then be written in place.
// False where this cannot be told.
bool refuses_replacement(int dir_fd);

// Whether the existing file `info` in the directory `dir_fd` is another
// user's in a sticky directory, where only writing it in place keeps the
// kernel's own rules for it.  True too when the directory cannot be asked.
bool kept_by_sticky_rule(int dir_fd, const struct stat& info);

// Whether a failure to create a new file in a directory means that the
// directory takes no new file by its rules (no write permission, a
// read-only or an immutable file system or directory), so that an old file
// may only be written in place.  Any other failure (a full disk or inode
// table, a quota, too many open files, no memory, an I/O error) fails the
// run: writing in place would destroy the old file for want of room to
// keep it.
bool refused_by_rule(int error);

}  // namespace tenvik

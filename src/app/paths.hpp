// SPDX-License-Identifier: MIT
// Taking a path apart as the kernel walks it, for the program's own lookups
// of the last component.
#pragma once

#include <climits>
#include <sys/stat.h>

namespace tenvik {

// The kernel gives up on a longer chain of symbolic links (ELOOP) too.
inline constexpr int max_link_hops = 40;

// Splits `path` at its last slash into the directory part (".", "/" or what
// precedes the slash) and the last component.  False when the last component
// cannot name a file in a directory ("", ".", "..") or a part is too long;
// such a name is left to open(2) alone.
bool split(const char* path, char (&dir)[PATH_MAX], char (&base)[NAME_MAX + 1]);

// Whether two stats are of the same file: one device, one inode.
inline bool same_inode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the directory open as `dir_fd` is sticky and writable by anyone,
// as /tmp is: a directory where other users may plant names.
bool is_shared_sticky(const struct stat& dir);

// Whether open(2) would let this user follow the symbolic link `link` found
// in the directory `dir_fd`.  In a sticky directory that anyone may write
// (/tmp), the kernel follows a link only for its owner or when the link
// belongs to the directory's owner, so that nobody can plant one there that
// leads another user's output elsewhere.  The program keeps to that rule
// even where the kernel has it switched off.
bool may_follow(int dir_fd, const struct stat& link);

}  // namespace tenvik

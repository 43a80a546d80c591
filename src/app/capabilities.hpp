// SPDX-License-Identifier: MIT
// The system interfaces beyond POSIX that the program uses where it finds
// them, each under a name of its own, so that the code says what it needs
// rather than which system it runs on.  A portable build (TENVIK_PORTABLE)
// goes without all of them, as a system that lacks them would.
#pragma once

#if defined(__linux__) && !defined(TENVIK_PORTABLE)
// Extended attributes (flistxattr, fgetxattr, ...), among them the access
// control list as the kernel keeps it.
#define TENVIK_HAVE_XATTR 1
// fdatasync(2): the data and what is needed to read it back, without the
// times that fsync(2) also writes.
#define TENVIK_HAVE_FDATASYNC 1
// /proc/self/fd/N, which names the file open as N even where the
// descriptor allows no other access (O_PATH).
#define TENVIK_HAVE_PROC_FD 1
// statfs(2) and the magic numbers of the file systems whose files' sizes
// say nothing of what a read gives (/proc, sysfs).
#define TENVIK_HAVE_STATFS_MAGIC 1
#endif

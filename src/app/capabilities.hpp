// SPDX-License-Identifier: MIT
// The system interfaces beyond POSIX that the program uses where it finds
// them, each under a name of its own, so that the code says what it needs
// rather than which system it runs on.  This is the one place that asks
// which system it is; a portable build (TENVIK_PORTABLE) goes without all
// of them, as a system that lacks them would, and so tests every fallback.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#if defined(__linux__) && !defined(TENVIK_PORTABLE)
// Extended attributes as Linux names them (flistxattr, fgetxattr, ...),
// among them the access control list as the kernel keeps it.
#define TENVIK_HAVE_XATTR 1
// fdatasync(2): the data and what is needed to read it back, without the
// times that fsync(2) also writes.
#define TENVIK_HAVE_FDATASYNC 1
// /proc/self/fd: the process's own directory of descriptors, whose entry N
// names the file open as N even where the descriptor allows no other access.
#define TENVIK_HAVE_PROC_FD 1
// O_TMPFILE: a file made in a directory without a name, so that nothing
// of it outlives the process that holds it, not even after SIGKILL;
// linkat(2) can still give it a name later.
#if defined(O_TMPFILE)
#define TENVIK_HAVE_O_TMPFILE 1
#endif
// fallocate(2) with FALLOC_FL_KEEP_SIZE: room reserved for a file's blocks
// without changing its length or content.
#if defined(FALLOC_FL_KEEP_SIZE)
#define TENVIK_HAVE_FALLOCATE_KEEP_SIZE 1
#endif
// statfs(2) and the magic numbers of the file systems whose files' sizes
// say nothing of what a read gives (/proc, sysfs).
#define TENVIK_HAVE_STATFS_MAGIC 1
// syncfs(2): everything of one file system onto its device.
#define TENVIK_HAVE_SYNCFS 1
// getrandom(2), the kernel's generator without a file to open.
#define TENVIK_HAVE_GETRANDOM 1
// FS_IOC_GETFLAGS: a directory's append-only and immutable flags.
#define TENVIK_HAVE_FS_IOC_GETFLAGS 1
// LOOP_GET_STATUS64: the file behind a loop device.
#define TENVIK_HAVE_LOOP_STATUS 1
#if defined(STATX_ATTR_APPEND) && defined(STATX_ATTR_IMMUTABLE)
// statx(2)'s attributes: a directory's append-only and immutable flags,
// read through a descriptor that only names it.
#define TENVIK_HAVE_STATX_ATTRIBUTES 1
#endif
#if defined(STATX_MNT_ID)
// statx(2) with mount ids: a file mounted over another, even from the same
// file system.
#define TENVIK_HAVE_STATX_MOUNT_ID 1
#endif
#endif

#if defined(O_PATH) && !defined(TENVIK_PORTABLE)
// O_PATH: a descriptor that only names a file or directory, which needs no
// permission to read it (Linux, and the systems that took it up since).
#define TENVIK_HAVE_O_PATH 1
#endif

#if (defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || \
     defined(__NetBSD__)) && !defined(TENVIK_PORTABLE)
// arc4random_buf(3), which never fails.
#define TENVIK_HAVE_ARC4RANDOM 1
#endif

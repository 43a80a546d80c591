// SPDX-License-Identifier: MIT
// The system interfaces beyond POSIX that the program uses where it finds
// them, each under a name of its own, so that the code says what it needs
// rather than which system it runs on.  This is the one place that asks
// which system it is (tests/source_rules_test.cmake holds every other file
// of the program to that); a portable build (TENVIK_PORTABLE) goes without
// all of them, as a system that lacks them would, and so tests every
// fallback.
//
// Each capability may also be set from outside, on its own, and that wins
// over what is found here: -DTENVIK_HAVE_O_TMPFILE=0 builds the fallback of
// that one on a system that has it (CI builds a few so, .ci/run's
// capabilities_off_tests), and =1 claims one that is not detected.  The
// rest of the program asks only whether a name is defined
// (#if defined(TENVIK_HAVE_O_PATH)); a capability set to 0 is undefined at
// the end of this file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#if defined(__linux__) && !defined(TENVIK_PORTABLE)
#define TENVIK_DETECT_LINUX 1
#else
#define TENVIK_DETECT_LINUX 0
#endif

// Extended attributes as Linux names them (flistxattr, fgetxattr, ...),
// among them the access control list as the kernel keeps it.
#if !defined(TENVIK_HAVE_XATTR) && TENVIK_DETECT_LINUX
#define TENVIK_HAVE_XATTR 1
#endif
// fdatasync(2): the data and what is needed to read it back, without the
// times that fsync(2) also writes.
#if !defined(TENVIK_HAVE_FDATASYNC) && TENVIK_DETECT_LINUX
#define TENVIK_HAVE_FDATASYNC 1
#endif
// /proc/self/fd: the process's own directory of descriptors, whose entry N
// names the file open as N even where the descriptor allows no other access.
#if !defined(TENVIK_HAVE_PROC_FD) && TENVIK_DETECT_LINUX
#define TENVIK_HAVE_PROC_FD 1
#endif
// O_TMPFILE: a file made in a directory without a name, so that nothing
// of it outlives the process that holds it, not even after SIGKILL;
// linkat(2) can still give it a name later.
#if !defined(TENVIK_HAVE_O_TMPFILE) && TENVIK_DETECT_LINUX && defined(O_TMPFILE)
#define TENVIK_HAVE_O_TMPFILE 1
#endif
// fallocate(2) with FALLOC_FL_KEEP_SIZE: room reserved for a file's blocks
// without changing its length or content.
#if !defined(TENVIK_HAVE_FALLOCATE_KEEP_SIZE) && TENVIK_DETECT_LINUX && \
    defined(FALLOC_FL_KEEP_SIZE)
#define TENVIK_HAVE_FALLOCATE_KEEP_SIZE 1
#endif
// statfs(2) and the magic numbers of the file systems whose files' sizes
// say nothing of what a read gives (/proc, sysfs).
#if !defined(TENVIK_HAVE_STATFS_MAGIC) && TENVIK_DETECT_LINUX
#define TENVIK_HAVE_STATFS_MAGIC 1
#endif
// syncfs(2): everything of one file system onto its device.
#if !defined(TENVIK_HAVE_SYNCFS) && TENVIK_DETECT_LINUX
#define TENVIK_HAVE_SYNCFS 1
#endif
// getrandom(2), the kernel's generator without a file to open.
#if !defined(TENVIK_HAVE_GETRANDOM) && TENVIK_DETECT_LINUX
#define TENVIK_HAVE_GETRANDOM 1
#endif
// FS_IOC_GETFLAGS: a directory's append-only and immutable flags.
#if !defined(TENVIK_HAVE_FS_IOC_GETFLAGS) && TENVIK_DETECT_LINUX
#define TENVIK_HAVE_FS_IOC_GETFLAGS 1
#endif
// LOOP_GET_STATUS64: the file behind a loop device.
#if !defined(TENVIK_HAVE_LOOP_STATUS) && TENVIK_DETECT_LINUX
#define TENVIK_HAVE_LOOP_STATUS 1
#endif
// statx(2)'s attributes: a directory's append-only and immutable flags,
// read through a descriptor that only names it.
#if !defined(TENVIK_HAVE_STATX_ATTRIBUTES) && TENVIK_DETECT_LINUX && \
    defined(STATX_ATTR_APPEND) && defined(STATX_ATTR_IMMUTABLE)
#define TENVIK_HAVE_STATX_ATTRIBUTES 1
#endif
// statx(2) with mount ids: a file mounted over another, even from the same
// file system.
#if !defined(TENVIK_HAVE_STATX_MOUNT_ID) && TENVIK_DETECT_LINUX && defined(STATX_MNT_ID)
#define TENVIK_HAVE_STATX_MOUNT_ID 1
#endif

// O_PATH: a descriptor that only names a file or directory, which needs no
// permission to read it (Linux, and the systems that took it up since).
#if !defined(TENVIK_HAVE_O_PATH) && defined(O_PATH) && !defined(TENVIK_PORTABLE)
#define TENVIK_HAVE_O_PATH 1
#endif

// arc4random_buf(3), which never fails.
#if !defined(TENVIK_HAVE_ARC4RANDOM) && !defined(TENVIK_PORTABLE) && \
    (defined(__APPLE__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__))
#define TENVIK_HAVE_ARC4RANDOM 1
#endif

#undef TENVIK_DETECT_LINUX

// A capability turned off from outside is as one never found.
#if defined(TENVIK_HAVE_XATTR) && !TENVIK_HAVE_XATTR
#undef TENVIK_HAVE_XATTR
#endif
#if defined(TENVIK_HAVE_FDATASYNC) && !TENVIK_HAVE_FDATASYNC
#undef TENVIK_HAVE_FDATASYNC
#endif
#if defined(TENVIK_HAVE_PROC_FD) && !TENVIK_HAVE_PROC_FD
#undef TENVIK_HAVE_PROC_FD
#endif
#if defined(TENVIK_HAVE_O_TMPFILE) && !TENVIK_HAVE_O_TMPFILE
#undef TENVIK_HAVE_O_TMPFILE
#endif
#if defined(TENVIK_HAVE_FALLOCATE_KEEP_SIZE) && !TENVIK_HAVE_FALLOCATE_KEEP_SIZE
#undef TENVIK_HAVE_FALLOCATE_KEEP_SIZE
#endif
#if defined(TENVIK_HAVE_STATFS_MAGIC) && !TENVIK_HAVE_STATFS_MAGIC
#undef TENVIK_HAVE_STATFS_MAGIC
#endif
#if defined(TENVIK_HAVE_SYNCFS) && !TENVIK_HAVE_SYNCFS
#undef TENVIK_HAVE_SYNCFS
#endif
#if defined(TENVIK_HAVE_GETRANDOM) && !TENVIK_HAVE_GETRANDOM
#undef TENVIK_HAVE_GETRANDOM
#endif
#if defined(TENVIK_HAVE_FS_IOC_GETFLAGS) && !TENVIK_HAVE_FS_IOC_GETFLAGS
#undef TENVIK_HAVE_FS_IOC_GETFLAGS
#endif
#if defined(TENVIK_HAVE_LOOP_STATUS) && !TENVIK_HAVE_LOOP_STATUS
#undef TENVIK_HAVE_LOOP_STATUS
#endif
#if defined(TENVIK_HAVE_STATX_ATTRIBUTES) && !TENVIK_HAVE_STATX_ATTRIBUTES
#undef TENVIK_HAVE_STATX_ATTRIBUTES
#endif
#if defined(TENVIK_HAVE_STATX_MOUNT_ID) && !TENVIK_HAVE_STATX_MOUNT_ID
#undef TENVIK_HAVE_STATX_MOUNT_ID
#endif
#if defined(TENVIK_HAVE_O_PATH) && !TENVIK_HAVE_O_PATH
#undef TENVIK_HAVE_O_PATH
#endif
#if defined(TENVIK_HAVE_ARC4RANDOM) && !TENVIK_HAVE_ARC4RANDOM
#undef TENVIK_HAVE_ARC4RANDOM
#endif

// The O_PATH flag as a descriptor handed over may carry it, whatever this
// build opens itself: 0 where the system has no such flag.
#if defined(O_PATH)
#define TENVIK_O_PATH_FLAG O_PATH
#else
#define TENVIK_O_PATH_FLAG 0
#endif

// SPDX-License-Identifier: MIT
// Getting a completed output onto the disk before the run says it is done,
// so that a power cut after a run that exits 0 leaves the whole result
// under the output's name, and a failed write-back fails the run instead of
// surfacing later as a file of zeros.
#pragma once

namespace tenvik {

// Writes the data of the file open as `fd`, and what is needed to read it
// back (its size, its blocks), to the device: fdatasync(2) where the system
// has it, else fsync(2).  A descriptor that cannot be synced at all (EINVAL:
// a pipe, a socket, some special files) is not an error.  Returns 0, or the
// errno of the failure (EIO, ENOSPC, EDQUOT...).
int flush_file(int fd);

// flush_file() for an output that was written as it was found: a regular
// file or a block device is flushed; a pipe, a terminal, a socket or a
// character device keeps nothing to flush, and is left alone.
int flush_written_descriptor(int fd);

// Writes the entries of the directory open as `dir_fd` (which may be open
// only to name it) to the device, so that a name just renamed into it
// outlives a power cut.  A directory that this user may not open for
// reading cannot be flushed from here and is left to the file system's
// own commit.  Returns 0, or the errno of the failure.
int flush_directory(int dir_fd);

}  // namespace tenvik

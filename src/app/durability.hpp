// SPDX-License-Identifier: MIT
// Getting a completed output onto the disk before the run says it is done,
// so that a power cut after a run that exits 0 leaves the whole result
// under the output's name, and a failed write-back fails the run instead of
// surfacing later as a file of zeros.
#pragma once

#include "unique_fd.hpp"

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

// What puts on the disk a name that a rename is about to make: the
// directory, open for reading, whose fsync(2) writes its entries; or, in a
// directory that this user may write and enter but not read (a drop box,
// mode 0300 or 1733), whose "." cannot be opened for it, the renamed file
// itself, whose own sync writes the rename with it.
struct NameSync {
    UniqueFd fd{};
    bool of_directory = false;
};

// Made before the rename, while the renamed file `file_fd` is still open,
// for the directory open as `dir_fd` (which may be open only to name it).
// Returns 0 with `into` set, or the errno of the failure.
int prepare_name_sync(int dir_fd, int file_fd, NameSync& into);

// Writes the name just renamed to the device, so that it outlives a power
// cut: the directory's fsync(2); else the file's fsync(2), which xfs, ext4
// and btrfs commit together with the rename that last changed the file,
// and on a file system not known to do so a syncfs(2) too where the system
// has it.  Returns 0, or the errno of the failure.
int sync_name(NameSync& sync);

}  // namespace tenvik

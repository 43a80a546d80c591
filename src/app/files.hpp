// SPDX-License-Identifier: MIT
// Opening the two files of a run, with the refusals that keep a user's data
// safe, and putting the output in place once it is whole.
#pragma once

#include <climits>
#include <sys/types.h>
#include <sys/stat.h>

namespace tenvik {

// Opens `name` for reading.  A name of one of the descriptors the program
// was started with (descriptors.hpp) is read through that descriptor, from
// where it stands; it is not opened anew and `*inherited` is set.  A
// directory is refused with EISDIR here rather than read as an empty input.
// Returns the descriptor, or -1 with errno set.
int open_input(const char* name, struct stat& info, bool* inherited);

enum class OutputKind {
    Replacing,  // a new temporary file, renamed over the final name when whole
    InPlace,    // the regular file itself, locked, and written over once the run has
                // succeeded (no new file may replace it)
    Direct,     // a pipe, a device or a socket, opened as it is
    Inherited,  // a descriptor the program was started with, written as it is
};

struct OutputFile {
    int fd = -1;           // -1 when refused
    int error = 0;         // errno of the refusal, 0 for same_as_input
    bool same_as_input = false;
    OutputKind kind = OutputKind::Direct;
    // Replacing: the directory of the final file, open for the *at calls, the
    // final file's name in it and the temporary file's name beside it.
    // InPlace with a stage: the directory of the stage, and its name.
    int dir = -1;
    char base[NAME_MAX + 1] = {};
    char temp[NAME_MAX + 1] = {};
    // InPlace: the old file itself, locked, when the run writes to a stage
    // (`fd`) that complete_output() copies over it; -1 when the run writes
    // into the old file directly, for want of room or a place for a stage.
    int target = -1;
    const char* name = nullptr;  // InPlace: the output's name as given
};

// Opens the output `name` for writing and guards it (output_guard.hpp), or
// refuses it.  The last component of the name is looked up here, following
// symbolic links as open(2) would, and every open after that refuses to
// follow a link put in its place since:
//
//  * A regular file, new or existing, also when reached through symbolic
//    links or a dangling link, is written to a new temporary file
//    ".NAME.tenvik-XXXXXX" created in the directory of the final file;
//    complete_output() renames it over that file, so a link stays a link.
//    An existing file's access control list and other extended attributes,
//    permission bits, and owner and group where the run may set them, are
//    given to the temporary file before anything is written into it.
//  * An existing file that this user may not write (faccessat(2) with the
//    effective ids: no permission, a read-only file system, an immutable
//    file), or that is a program being run, is refused as it would be for
//    writing in place.  It is opened for writing only when it is written in
//    place, or to tell whether it is running where it may be executed, so
//    that replacing a file of data breaks no lease that another program
//    holds on it.
//  * An existing regular file is written in place (locked, emptied and
//    guarded) only where no temporary file may take its place: where the
//    directory refuses a new file by its rules (no write permission, a
//    read-only file system), is append-only or immutable, where the file is
//    another user's in a sticky directory such as /tmp (so that the kernel's
//    own rules for it apply), is a mount point, or has an access control
//    list that a new file cannot be given, or an owner or group that a new
//    file cannot be given (which would hand the file to this user).  A new
//    name in an append-only directory is created and written in place too.
//    Any other failure to create the temporary file (a full disk, a quota,
//    too many open files) fails the run, with the old file untouched, as
//    does a failure to read the old file's attributes.
//  * Written in place, the result still goes first to a stage, a temporary
//    file beside the output where a new name is allowed (else in $TMPDIR,
//    or /tmp), and is copied over the old file only once the run has
//    succeeded: a failed run leaves the old file as it was.  Only where no
//    stage can be had at all is the old file emptied and written directly.
//  * A link that the kernel's rule for shared directories would not let
//    this user follow, and another user's FIFO in a sticky directory that
//    anyone may write, are refused with EACCES whatever the kernel's own
//    settings for them say (fs.protected_symlinks, fs.protected_fifos).
//  * A pipe, a terminal, a device or a socket is opened as it is, without
//    holding signals back, so that a run waiting for a reader can be ended.
//    No open that may wait is made with signals held.
//  * A name of a descriptor the program was started with (/dev/stdout, or
//    the very file open on standard output), descriptors.hpp, is written
//    through that descriptor: at its offset, in its append mode, never
//    emptied or replaced, as any filter writes its standard output.  What
//    reached it stays there when a run fails; the exit status tells.
//
// The output is refused untouched, before anything is created or emptied,
// when it is the input itself under any name (another spelling, a hard or a
// symbolic link), the same block device, or a loop device backed by the
// input: writing it would destroy the data to be read.
// `input_fd` is the input's descriptor if the run opened it, else -1.
OutputFile open_output(const char* name, const struct stat& input, int input_fd);

// The output is whole and its buffers flushed: puts it on the disk and under
// its name, and from then on nothing discards it.
//
//  * Replacing: the temporary file's data is synced, the file closed and
//    renamed over the final name, and the directory synced, so that after a
//    power cut the name holds the old file or the whole new one.
//  * InPlace: the stage is copied over the old file, which is synced; or
//    the old file, written directly, is synced.
//  * A regular file or a block device written as it was found is synced; a
//    pipe, a terminal, a socket or a character device is not.
//
// Returns 0, or the errno of the first failure, leaving the output guarded
// so that the caller's removal still finds it, except after the rename:
// the new file is whole under its name by then, and only the directory's
// sync failed.
int complete_output(OutputFile& output);

}  // namespace tenvik

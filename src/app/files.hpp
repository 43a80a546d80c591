// SPDX-License-Identifier: MIT
// Opening the two files of a run, with the refusals that keep a user's data
// safe, and putting the output in place once it is whole.
#pragma once

#include <climits>
#include <sys/stat.h>

namespace tenvik {

// Opens /dev/null on each of the standard descriptors 0, 1 and 2 that is
// closed, so that no file the run opens takes its number: an error message
// or the report line would otherwise be written into it.  Returns 0, or the
// errno of a failure to open /dev/null.
int open_standard_descriptors();

// Opens `name` for reading.  A directory is refused with EISDIR here rather
// than read as an empty input.  Returns the descriptor, or -1 with errno set.
int open_input(const char* name, struct stat& info);

enum class OutputKind {
    Replacing,  // a new temporary file, renamed over the final name when whole
    InPlace,    // the regular file itself, emptied (its directory takes no new file)
    Direct,     // a pipe, a device or a socket, opened as it is
};

struct OutputFile {
    int fd = -1;           // -1 when refused
    int error = 0;         // errno of the refusal, 0 for same_as_input
    bool same_as_input = false;
    OutputKind kind = OutputKind::Direct;
    // Standard output is this very file or pipe: a report line printed there
    // would land in the data.  (/dev/null twice does not count: it keeps
    // nothing.)
    bool is_stdout = false;
    // Replacing: the directory of the final file, open for the *at calls, the
    // final file's name in it and the temporary file's name beside it.
    int dir = -1;
    char base[NAME_MAX + 1] = {};
    char temp[NAME_MAX + 1] = {};
};

// Opens the output `name` for writing and guards it (output_guard.hpp), or
// refuses it:
//
//  * A regular file, new or existing, also when reached through symbolic
//    links (such as /dev/stdout redirected to a file) or through a dangling
//    link, is written to a new temporary file ".NAME.tenvik-XXXXXX" created
//    in the directory of the final file; complete_output() renames it over
//    that file, so a link stays a link.  An existing file keeps its
//    permission bits, and its owner and group where the run may set them.
//  * An existing file that this user may not write, or that cannot be
//    opened for writing at all (a running program), is refused as it would
//    be for writing in place.
//  * Where no temporary file can be made beside it (a directory that takes
//    no new file), or where replacing it would sidestep a rule of the
//    directory (a file of another user in a sticky directory such as /tmp),
//    an existing regular file is written in place: opened, emptied and
//    guarded as before.
//  * A pipe, a terminal, a device or a socket is opened as it is, without
//    holding signals back, so that a run waiting for a reader can be ended.
//
// The output is refused untouched, before anything is created or emptied,
// when it is the input itself under any name (another spelling, a hard or a
// symbolic link) or the same block device: writing it would destroy the
// data to be read.
OutputFile open_output(const char* name, const struct stat& input);

// The output is whole and flushed: closes it and, when replacing, renames the
// temporary file over the final name, and from then on nothing discards it.
// Returns 0, or the errno of the close or the rename, leaving the output
// guarded so that the caller's removal still finds it.
int complete_output(OutputFile& output);

}  // namespace tenvik

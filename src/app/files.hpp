// Opening the two files of a run, with the refusals that keep a user's data safe.
#pragma once

#include <sys/stat.h>

namespace tenvik {

// Opens `name` for reading.  A directory is refused with EISDIR here rather
// than read as an empty input.  Returns the descriptor, or -1 with errno set.
int open_input(const char* name, struct stat& info);

struct OutputFile {
    int fd = -1;          // -1 when refused
    int error = 0;        // errno of the refusal, 0 for same_as_input
    bool same_as_input = false;
    bool regular = false; // a regular file, created or emptied by this open
    bool named = false;   // regular, and the name is the file itself, not a link to it
};

// Opens `name` for writing, created if need be and emptied if it is a
// regular file.  The file is opened before it is emptied, and refused
// untouched when it is the input itself under any name (another spelling, a
// hard or a symbolic link): emptying it would destroy the data to be read.
OutputFile open_output(const char* name, const struct stat& input);

}  // namespace tenvik

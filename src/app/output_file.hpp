// SPDX-License-Identifier: MIT
// The door through which main opens the output and puts it in place once it
// is whole.  What an output name leads to is decided in output_plan.hpp,
// opened in output_open.hpp, and guarded in output_guard.hpp.
#pragma once

#include <cstdint>
#include <sys/stat.h>

#include "output_handle.hpp"

namespace tenvik {

// Opens the output `name` for writing and guards it, or refuses it (the
// record then holds its Refusal): gathers the facts about the name, plans
// by them, opens by the plan or its fallback, and gathers again, a few
// times at most, when the name changes under the open.  `input` is the
// input's fstat, `input_fd` its descriptor if the run opened it, else -1.
// The record is the run's one output, whose directory the guard's own
// record names (output_guard.hpp): it lives as long as the process.
OutputFile& open_output(const char* name, const struct stat& input, int input_fd);

// The output is whole, `length` bytes, and its buffers flushed: puts it on
// the disk and under its name, and from then on nothing discards it.
//
//  * Replacing: the temporary file's data is synced, the file closed and
//    renamed over the final name, and the directory synced, so that after a
//    power cut the name holds the old file or the whole new one.
//  * InPlace: the stage, synced and found to be `length` bytes long, is
//    copied over the old file, which is cut to that length and synced
//    (stage.hpp).  Should the copy fail, the stage is kept (kept_stage()).
//  * Direct and Inherited: a regular file or a block device is synced; a
//    pipe, a terminal, a socket or a character device is not.
//
// Returns 0, or the errno of the first failure, leaving the output guarded
// so that the caller's removal still finds it, except after the rename:
// the new file is whole under its name by then, and only the directory's
// sync failed.
int complete_output(OutputFile& output, std::int64_t length);

// After complete_output() failed: the path of the stage that holds the
// whole new content of a file written in place whose copy failed, to be
// told to the user, or null.
const char* kept_stage(const OutputFile& output);

}  // namespace tenvik

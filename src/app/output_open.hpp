// SPDX-License-Identifier: MIT
// One opener for each kind of output (output_handle.hpp), each following a
// plan (output_plan.hpp) and owning what it opens until it hands it to the
// output's record.  No open that may wait is made with signals held.
#pragma once

#include <sys/stat.h>

#include "output_handle.hpp"
#include "output_plan.hpp"

namespace tenvik {

// What an opener ends with.  On anything but `opened`, `out` is of kind
// None with its `refusal` set and nothing left open or guarded, except for
// a fallback, which leaves the directory and the name in `out` for the
// opener that follows.
enum class Opened {
    opened,            // `out` is ready to be written
    retry,             // the name changed under the open: gather the facts again
    fall_back,         // the plan's fallback is to be opened instead
    fall_back_beside,  // the same, its stage beside: the directory took a new file
    refused,           // the run fails as the record's Refusal says
};

// A refusal by the plan itself, as it says.
Opened refuse_by_plan(OutputFile& out, const OutputPlan& plan);

// A new temporary file beside the final name, with an existing file's
// access rules (attributes.hpp) before anything is written into it.
// Falls back where the directory refuses the new file by its rules (the
// stage then goes elsewhere), or the new file cannot take the old one's
// access control list or owner (the stage may go beside it).
Opened open_replacing(OutputFile& out, OutputFacts& facts);

// The old file itself (or, for a new name in an append-only directory, the
// file created there), locked for the run and written from a stage made at
// `where` (stage.hpp) once the run has succeeded.  Refused, the old file
// untouched, where it cannot be locked or no stage can be made anywhere.
// `name` is the output's name as given, which must live as long as the
// process (argv does).  After a fallback, `out` still holds the replacing
// opener's directory and name, which this takes over.
Opened open_in_place(OutputFile& out, OutputFacts& facts, const char* name, Stage where);

// A pipe, terminal, device or socket, opened as it is, without holding
// signals back, so that a run waiting for a reader can be ended.
Opened open_direct(OutputFile& out, OutputFacts& facts, const struct stat& input);

// The descriptor the program was started with, through a duplicate of its
// own, so that closing it at the end reports a failed write-back without
// closing the standard descriptor that messages may still need.
Opened open_inherited(OutputFile& out, const OutputFacts& facts);

}  // namespace tenvik

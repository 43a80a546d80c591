// SPDX-License-Identifier: MIT
// The one record of what a run writes its output to: its kind, decided once
// (output_plan.hpp), the descriptors behind it, and what the signal-time
// guard (output_guard.hpp) must remove should the run not complete.
#pragma once

#include <climits>
#include <sys/types.h>

#include "unique_fd.hpp"

namespace tenvik {

enum class OutputKind {
    None,       // nothing opened: the output is refused (`error`, `same_as_input`)
    Replacing,  // a new temporary file, renamed over the final name when whole
    InPlace,    // the regular file itself, locked, and written over once the run has
                // succeeded (no new file may replace it)
    Direct,     // a pipe, a device or a socket, opened as it is
    Inherited,  // a descriptor the program was started with, written as it is
};

// Where a file written in place has its stage, the private temporary file
// that takes the result while the run may still fail.
enum class Stage {
    beside,     // a new name may be made and removed beside the output
    elsewhere,  // not there: in $TMPDIR
    made,       // the temporary file already open as the output's `fd` is the stage
};

struct OutputFile {
    OutputKind kind = OutputKind::None;
    UniqueFd fd{};               // what the run writes: temporary, stage, file or descriptor
    int error = 0;               // None: the errno of the refusal, 0 for same_as_input
    bool same_as_input = false;  // None: refused as the input itself
    // Replacing: the directory of the final file, open for the *at calls, the
    // final file's name in it and the temporary file's name beside it.
    // InPlace with a stage: the directory of the stage, and its name.
    UniqueFd dir{};
    char base[NAME_MAX + 1] = {};
    char temp[NAME_MAX + 1] = {};
    // InPlace: the old file itself, locked, when the run writes to a stage
    // (`fd`) that complete_output() copies over it; -1 when the run writes
    // into the old file directly, for want of room or a place for a stage.
    UniqueFd target{};
    const char* name = nullptr;  // InPlace: the output's name as given
    // Replacing: whether a file was at the final name, and whether the
    // temporary has been renamed over it, so that a failure after that is
    // told as one that left the new output in place, not the old one.
    bool over_old = false;
    bool renamed = false;

    // What the guard discards, written only while the signals are held.
    bool temp_guarded = false;   // `temp` in `dir` is ours to remove
    int emptied_fd = -1;         // InPlace: the guard's own descriptor of the file to empty
    const char* emptied_name = nullptr;  // and its name to remove, when it is the file
    dev_t emptied_dev = 0;       // what that name must still lead to
    ino_t emptied_ino = 0;
};

}  // namespace tenvik

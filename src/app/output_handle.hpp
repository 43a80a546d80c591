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
    None,       // nothing opened: the output is refused (`Refusal`)
    Replacing,  // a new temporary file, renamed over the final name when whole
    InPlace,    // the regular file itself, locked, and written over from a stage once
                // the run has succeeded (no new file may replace it)
    Direct,     // a pipe, a device or a socket, opened as it is
    Inherited,  // a descriptor the program was started with, written as it is
};

// Where a file written in place has its stage, the private temporary file
// that takes the result while the run may still fail.
enum class Stage {
    beside,     // a new name may be made and removed beside the output, else as below
    elsewhere,  // not there: in $TMPDIR, else /tmp, else /var/tmp
};

// Which message tells a refusal: the system's own text for its errno, or
// one of the program's own, for a refusal that no errno says.
enum class RefusalMessage {
    system_text,    // the errno's text (strerror)
    same_as_input,  // the input itself under any name; no errno
    no_stage,       // a file to write in place, and no stage for it anywhere: with the errno
};

// Why an output is refused, as the plan or an opener found it.
struct Refusal {
    int error = 0;  // the errno, 0 where the message has none
    RefusalMessage message = RefusalMessage::system_text;
};

struct OutputFile {
    OutputKind kind = OutputKind::None;
    UniqueFd fd{};               // what the run writes: temporary, stage, file or descriptor
    Refusal refusal{};           // None: why
    // Replacing: the directory of the final file, open for the *at calls, the
    // final file's name in it and the temporary file's name beside it.
    // InPlace: the directory of the stage, and the stage's name there, empty
    // while the stage has none (O_TMPFILE).
    UniqueFd dir{};
    char base[NAME_MAX + 1] = {};
    char temp[NAME_MAX + 1] = {};
    // InPlace: the old file itself, locked, which complete_output() writes
    // over from the stage (`fd`) once the run has succeeded.
    UniqueFd target{};
    const char* name = nullptr;  // InPlace: the output's name as given
    // Replacing: whether a file was at the final name, and whether the
    // temporary has been renamed over it, so that a failure after that is
    // told as one that left the new output in place, not the old one.
    bool over_old = false;
    bool renamed = false;
    // InPlace: the stage's directory as named ($TMPDIR, /tmp, /var/tmp), or
    // null beside the output; and whether, the copy over the old file having
    // failed, the stage is kept under `temp` there, holding the whole result.
    const char* stage_dir = nullptr;
    bool stage_kept = false;

    // What the guard discards, written only while the signals are held.
    bool temp_guarded = false;   // `temp` in `dir` is ours to remove
};

}  // namespace tenvik

// SPDX-License-Identifier: MIT
// The one record of what a run writes its output to: a refusal, or one case
// per kind of output, decided once (output_plan.hpp), each holding what that
// kind needs and nothing else.  What the signal-time guard removes should
// the run not complete is not read from here: the guard keeps a record of
// its own, written with the signals held (output_guard.hpp).
#pragma once

#include <climits>
#include <sys/types.h>
#include <variant>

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

// A directory held open for the *at calls, the output's name in it, and
// the name of a temporary file of the run's own there, named for it
// (temp_name.hpp): empty while there is none, or it has no name.
struct NamedPlace {
    UniqueFd dir{};
    char base[NAME_MAX + 1] = {};
    char temp[NAME_MAX + 1] = {};
};

// A descriptor the program was started with, through a duplicate of its own.
struct InheritedOutput {
    UniqueFd fd{};
};

// A pipe, a terminal, a device or a socket, opened by its name as it is.
struct DirectOutput {
    UniqueFd fd{};
};

// A new temporary file (`fd`, named `at.temp`), renamed over the final name
// (`at.base` in `at.dir`) when whole.
struct ReplacingOutput {
    UniqueFd fd{};
    NamedPlace at{};
    // Whether a file was at the final name, and whether the temporary has
    // been renamed over it, so that a failure after that is told as one
    // that left the new output in place, not the old one.
    bool over_old = false;
    bool renamed = false;
};

// The old file itself (`target`, locked), written over from the stage
// (`fd`) once the run has succeeded.  `at` is the output's directory and
// name there while the file is opened; from then on it is the stage's
// directory, the output's name and the stage's name there, empty while the
// stage has none (O_TMPFILE).
struct InPlaceOutput {
    UniqueFd fd{};
    NamedPlace at{};
    UniqueFd target{};
    const char* name = nullptr;  // the output's name as given
    // The stage's directory as named ($TMPDIR, /tmp, /var/tmp), or null
    // beside the output; and whether, the copy over the old file having
    // failed, the stage is kept under `at.temp` there, holding the whole
    // result.
    const char* stage_dir = nullptr;
    bool stage_kept = false;
};

struct OutputFile {
    // Refused (the first case, so that a new record is a refusal with no
    // reason yet), or opened as one of the kinds.
    std::variant<Refusal, InheritedOutput, DirectOutput, ReplacingOutput, InPlaceOutput> as{};

    OutputKind kind() const {
        if (std::holds_alternative<InheritedOutput>(as)) return OutputKind::Inherited;
        if (std::holds_alternative<DirectOutput>(as)) return OutputKind::Direct;
        if (std::holds_alternative<ReplacingOutput>(as)) return OutputKind::Replacing;
        if (std::holds_alternative<InPlaceOutput>(as)) return OutputKind::InPlace;
        return OutputKind::None;
    }
    // What the run writes: the descriptor of any opened kind, else -1.
    int fd() const {
        if (const auto* o = std::get_if<InheritedOutput>(&as)) return o->fd.get();
        if (const auto* o = std::get_if<DirectOutput>(&as)) return o->fd.get();
        if (const auto* o = std::get_if<ReplacingOutput>(&as)) return o->fd.get();
        if (const auto* o = std::get_if<InPlaceOutput>(&as)) return o->fd.get();
        return -1;
    }
};

}  // namespace tenvik

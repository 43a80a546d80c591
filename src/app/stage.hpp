// SPDX-License-Identifier: MIT
// The stage of a file written in place: the result goes first to a private
// temporary file, and over the old file only once the run has succeeded, so
// that a failed run leaves the old file as it was.
#pragma once

#include "output_handle.hpp"

namespace tenvik {

// Makes the stage of the output written in place: beside it in `out.dir`
// where `where` allows and a new name may be made there, else in $TMPDIR
// (or /tmp), with `out.dir` and `out.temp` then naming the stage.  Returns 0
// with `into` owning the stage, or the errno of the last failure with
// `out.dir` closed (no room, no directory that takes it).
int make_stage(OutputFile& out, Stage where, UniqueFd& into);

// The stage (`out.fd`) is whole: copies it over the old file
// (`out.target`) from its start, cuts the file where the copy ends, syncs
// and closes it, and removes the stage.  During the copy the old file is
// guarded as a file written in place (emptied, and its name removed, should
// the copy fail part way).  Returns 0, or the errno of the first failure.
int complete_from_stage(OutputFile& out);

}  // namespace tenvik

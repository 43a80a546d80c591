// SPDX-License-Identifier: MIT
// The stage of a file written in place: the result goes first to a private
// file, and over the old file only once the run has succeeded and the stage
// is known to hold all of it, so that a failed run leaves the old file as
// it was.  There is no writing in place without a stage.
#pragma once

#include <cstdint>

#include "output_handle.hpp"

namespace tenvik {

// Makes the stage of the output written in place, in the first directory
// that takes it: beside the output in `out.at.dir` where `where` allows,
// then $TMPDIR, /tmp and /var/tmp.  In each, the stage is a file without a
// name where the system has them (O_TMPFILE), else a named one, private and
// guarded (temporary.hpp).  Returns 0 with `into` owning the stage and
// `out.at.dir`, `out.stage_dir` and `out.at.temp` saying where it is, or
// the errno of the last failure, with `out.at.dir` closed.  The order is
// stated once, for the code, in src/app/README.md ("Where the stage goes").
int make_stage(InPlaceOutput& out, Stage where, UniqueFd& into);

// The stage (`out.fd`) is complete and `length` bytes long: makes sure of
// it (synced, its length checked) and of room for it on the old file's
// file system, before anything of the old file (`out.target`) changes.
// Then, with the signals held, copies the stage over the old file from its
// start, cuts the file to `length`, syncs and closes it, and removes the
// stage.  Returns 0, or the errno of the first failure.  A failure before
// the old file is touched leaves it as it was, the stage guarded for the
// caller's removal; a failure after keeps the stage, under a name given to
// it now if it had none (`out.stage_kept`, kept_stage_path()).
int complete_from_stage(InPlaceOutput& out, std::int64_t length);

// The path of the stage that complete_from_stage() kept, as a person can
// find it: in the directory it was made in, as that was named, or beside
// the output.  Null when no stage was kept.
const char* kept_stage_path(const InPlaceOutput& out);

}  // namespace tenvik

// SPDX-License-Identifier: MIT
// Creating a run's temporary file (the new file of a replacement, or the
// stage of a file written in place), guarded from the moment it exists.
#pragma once

#include <sys/types.h>

#include "output_handle.hpp"

namespace tenvik {

// The mode of a temporary file that nobody else may read: a stage, or a
// replacement until the old file's access rules are copied onto it.
inline constexpr mode_t private_mode = 0600;

// Creates a new file named for `out.base` (temp_name.hpp) in `out.dir`,
// open for reading and writing with `mode` (less the umask), its name in
// `out.temp`, and guards it (output_guard.hpp) before a signal can fall in
// between.  `out.kind` must already say what it is for.  Returns 0 with
// `into` owning it, or the errno of the failure with nothing created and
// `out.temp` empty.
int create_temporary(OutputFile& out, mode_t mode, UniqueFd& into);

}  // namespace tenvik

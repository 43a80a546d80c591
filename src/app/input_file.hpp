// SPDX-License-Identifier: MIT
// Opening the input of a run.
#pragma once

#include <sys/stat.h>

namespace tenvik {

// Opens `name` for reading into `fd`, its fstat in `info`.  A name of one of
// the descriptors the program was started with (descriptors.hpp) is read
// through that descriptor, from where it stands; it is not opened anew and
// `inherited` is set.  A directory is refused with EISDIR here rather than
// read as an empty input.  Returns 0, or the errno of the failure with
// nothing left open.
int open_input(const char* name, struct stat& info, bool& inherited, int& fd);

}  // namespace tenvik

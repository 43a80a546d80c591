// SPDX-License-Identifier: MIT
// Directories whose entries may be added but never replaced.
#pragma once

namespace tenvik {

// Whether the directory open as `dir_fd` is append-only or immutable
// (chattr +a, +i).  There a new file can be made (append-only) but not
// renamed over another nor removed, which rename(2) and unlink(2) say only
// after the data has been written: the output must then be written in place.
// False where this cannot be told.
bool refuses_replacement(int dir_fd);

}  // namespace tenvik

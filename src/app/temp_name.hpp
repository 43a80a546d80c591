// SPDX-License-Identifier: MIT
// The name of a run's temporary file: ".NAME.tenvik-XXXXXX", hidden, beside
// NAME, and recognisably ours, so that one left by a killed run can be told
// apart and deleted.
#pragma once

#include <climits>

namespace tenvik {

// Writes into `temp` ".BASE.tenvik-XXXXXX" for the file name `base`, with
// six random characters of [A-Za-z0-9], BASE shortened, never inside a
// UTF-8 character, as much as the name needs to fit in a directory entry.
void make_temp_name(const char* base, char (&temp)[NAME_MAX + 1]);

}  // namespace tenvik

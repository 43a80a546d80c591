// SPDX-License-Identifier: MIT
// What a replacement takes over from the file it replaces, so that putting a
// new file in its place never widens who may read or write it.
#pragma once

#include <sys/stat.h>

namespace tenvik {

// Gives the new file open as `to` the access rules of the old file open as
// `from` (whose fstat is `old`), before any data is written into it:
//
//  * its access control list and the other extended attributes that this
//    user may set (user.*, security labels; not file capabilities, since a
//    compressed stream is no program), copied one by one;
//  * its owner and group as far as this user may give them (otherwise the
//    file stays this user's, as any new file would be);
//  * its permission bits, less setuid and setgid for the same reason as the
//    capabilities (and a write by anyone but root clears them in place too).
//
// Returns false when the old file has an access control list that could not
// be copied: the new file would then be open to users whom the list shuts
// out, and the caller must not put it in the old file's place.
bool copy_access_rules(int from, int to, const struct stat& old);

}  // namespace tenvik

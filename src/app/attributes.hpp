// SPDX-License-Identifier: MIT
// What a replacement takes over from the file it replaces, so that putting a
// new file in its place never widens who may read or write it, nor takes it
// from its owner.
#pragma once

#include <sys/stat.h>

namespace tenvik {

// Reads the access control list and the other extended attributes of the
// old file open as `from` (which may be open only to name it), whatever
// their number and size, to be given to the new file by
// copy_access_rules().  Called before anything is opened for writing: a
// failure to list or read them (EIO, EPERM from a filter, no memory) fails
// the run with the old file as it was.  A file system that keeps no
// attributes has none to read.  Returns 0, or the errno of the failure.
int load_access_rules(int from);

enum class RulesCopied {
    all,            // the new file has the old file's rules
    acl_refused,    // the old access control list cannot be given to a new file
    owner_refused,  // the old owner or group cannot be given to a new file
    failed,         // an error, in `error`: the run fails
};

struct RulesResult {
    RulesCopied outcome = RulesCopied::all;
    int error = 0;
};

// Gives the new file open as `to` the access rules of the old file whose
// fstat is `old` and whose attributes load_access_rules() read, before any
// data is written into it:
//
//  * its access control list and the other extended attributes that this
//    user may set (user.*, security labels; not file capabilities, since a
//    compressed stream is no program), copied one by one; an attribute
//    that this user may not set (trusted.*, a label the policy refuses) is
//    left out, as it would be by cp -p;
//  * where the old file has no access control list, none either: one that
//    the new file inherited from its directory's default list is removed,
//    so that the directory's list cannot widen who may read the data;
//  * its owner and group; a new file that cannot be given them would be
//    handed to the user who ran the program, and the caller writes the old
//    file in place instead (owner_refused), as an editor does;
//  * its permission bits, less setuid and setgid for the same reason as the
//    capabilities (and a write by anyone but root clears them in place too).
//
// A failed chown or chmod is harmless, and not reported, only where the new
// file already has the owner, group or bits that it should (a file system
// that keeps none of its own); any other failure fails the run.
// acl_refused: the new file would be open to users whom the list shuts out,
// and the caller must not put it in the old file's place.
RulesResult copy_access_rules(int to, const struct stat& old);

}  // namespace tenvik

// SPDX-License-Identifier: MIT
// One run at a time on a file written in place.
#pragma once

namespace tenvik {

// Takes an exclusive lock on the file open as `fd`, waiting while another
// run holds it, so that two runs writing one file in place never mix their
// streams, nor does one empty what the other has just completed.  The lock
// lasts as long as any descriptor of this open file: to the end of the run.
// The wait holds no signal back, so a user can end it.  Returns 0, or the
// errno of the failure, such as that the file system takes no locks
// (ENOLCK): a file that cannot be locked is not written in place.
int lock_for_writing(int fd);

}  // namespace tenvik

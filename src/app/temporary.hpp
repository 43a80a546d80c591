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

// Creates a new file named for `at.base` (temp_name.hpp) in `at.dir`,
// open for reading and writing with `mode` (less the umask), its name in
// `at.temp`, and guards it (output_guard.hpp) before a signal can fall in
// between.  Returns 0 with `into` owning it, or the errno of the failure
// with nothing created and `at.temp` empty.
int create_temporary(NamedPlace& at, mode_t mode, UniqueFd& into);

// A temporary file that the function which made it owns until it hands it
// on: let go before that, on any way out, it is closed and removed, and
// nothing is guarded any more.  So an opener that gives up after making a
// file has no removal of its own to write.  Its directory (the place it
// was created in) must outlive it: an opener that refuses, and so closes
// the record's directory, discards it first.
class MadeTemporary {
public:
    MadeTemporary() = default;
    ~MadeTemporary() { discard(); }
    MadeTemporary(const MadeTemporary&) = delete;
    MadeTemporary& operator=(const MadeTemporary&) = delete;

    // create_temporary() into this owner: 0, or the errno with nothing made.
    int create(NamedPlace& at, mode_t mode);
    int get() const { return fd_.get(); }
    // Closes the file, which stays ours to remove, where its close's own
    // failure matters: 0, or its errno.
    int close() { return fd_.close(); }
    // The file, still guarded, handed to the output's record: from now on
    // the guard (output_guard.hpp) alone removes it should the run fail.
    UniqueFd hand_on() {
        made_ = false;
        return std::move(fd_);
    }
    // Closes and removes the file now, if this owner still holds one.
    void discard();

private:
    UniqueFd fd_{};
    bool made_ = false;
};

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "temporary.hpp"

#include <cassert>
#include <cerrno>
#include <fcntl.h>

#include "output_guard.hpp"
#include "temp_name.hpp"

namespace tenvik {

namespace {

constexpr int temp_attempts = 100;  // names already taken before giving up

}  // namespace

int create_temporary(NamedPlace& at, mode_t mode, UniqueFd& into) {
    assert(at.dir.valid() && !into.valid());
    int error = EEXIST;
    for (int attempt = 0; attempt < temp_attempts && error == EEXIST; ++attempt) {
        make_temp_name(at.base, at.temp);
        // Held back, so that none falls between the creation of the file and
        // the record that it is ours to remove.  O_EXCL: nothing is followed
        // and nothing waits, so no open here can hang with signals held.
        SignalsHeld hold;
        // Readable too: a stage is read back to be copied over the old file.
        into.reset(::openat(at.dir.get(), at.temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            mode));
        if (into.valid()) {
            guard_temporary(at);
            return 0;
        }
        error = errno;
    }
    at.temp[0] = '\0';  // no such file
    return error;
}

int MadeTemporary::create(NamedPlace& at, mode_t mode) {
    assert(!made_);
    const int error = create_temporary(at, mode, fd_);
    made_ = error == 0;
    return error;
}

void MadeTemporary::discard() {
    if (!made_) return;
    made_ = false;
    fd_.reset();
    remove_incomplete_output();
}

}  // namespace tenvik

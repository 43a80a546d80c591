// SPDX-License-Identifier: MIT
// Noticing an input that changed size while the run read it: a file still
// being written, or cut short by another program.  The stream holds what was
// read, faithfully; the user should still hear of it.
#pragma once

#include <cstdint>
#include <sys/stat.h>

namespace tenvik {

struct InputSize {
    bool tracked = false;     // a regular file whose size means something
    std::int64_t size = 0;    // its size when opened
    std::int64_t start = 0;   // where reading started (an inherited descriptor's offset)
};

// What the input open as `fd`, whose fstat at opening is `info`, looks like
// before it is read.  Files whose size says nothing of what a read gives
// (/proc, sysfs and their kind, which mostly say 0 or 4096) are not tracked.
InputSize note_input_size(int fd, const struct stat& info);

// Whether the input, of which `read` bytes were read, changed size since:
// it reads now as another size, or the run read another amount than it held.
bool input_size_changed(const InputSize& before, int fd, std::int64_t read);

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "size_change.hpp"

#include <unistd.h>

#include "file_system.hpp"

namespace tenvik {

namespace {

// Whether the file system that holds `fd` makes up its files' sizes.
bool sizes_mean_nothing(int fd) { return file_system_kind(fd) == FileSystemKind::sizes_made_up; }

}  // namespace

InputSize note_input_size(int fd, const struct stat& info) {
    InputSize noted;
    if (!S_ISREG(info.st_mode) || sizes_mean_nothing(fd)) return noted;
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) return noted;
    noted.tracked = true;
    noted.size = info.st_size;
    noted.start = at;
    return noted;
}

bool input_size_changed(const InputSize& before, int fd, std::int64_t read) {
    if (!before.tracked) return false;
    struct stat now {};
    if (::fstat(fd, &now) != 0) return false;
    // Said to be empty before and after, yet read as holding something: a
    // pseudo-file of a kind not known above (or on a system where none is
    // known), which makes up its content as it is read.
    if (before.size == 0 && now.st_size == 0) return false;
    const std::int64_t held = before.size > before.start ? before.size - before.start : 0;
    return now.st_size != before.size || read != held;
}

}  // namespace tenvik

// SPDX-License-Identifier: MIT
// Block devices that are a file in disguise.
#pragma once

#include <sys/stat.h>

namespace tenvik {

// Whether the block device open as `fd` is a loop device whose backing file
// is `file`: writing the device would overwrite that file.
bool loop_backed_by(int fd, const struct stat& file);

}  // namespace tenvik

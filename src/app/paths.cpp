// SPDX-License-Identifier: MIT
#include "paths.hpp"

#include <cstring>
#include <unistd.h>

namespace tenvik {

// The name is copied before the directory's length is checked, so a false return can leave `base`
// filled and `dir` untouched.
bool split(const char* path, char (&dir)[PATH_MAX], char (&base)[NAME_MAX + 1]) {
    const char* const slash = std::strrchr(path, '/');
    const char* const last = slash != nullptr ? slash + 1 : path;
    const std::size_t base_length = std::strlen(last);
    if (base_length == 0 || base_length > NAME_MAX || std::strcmp(last, ".") == 0 ||
        std::strcmp(last, "..") == 0)
        return false;
    std::memcpy(base, last, base_length + 1);
    if (slash == nullptr) {
        std::memcpy(dir, ".", 2);
        return true;
    }
    // A leading slash is itself the directory: "/a" gives "/" and "a", while "x/y/z" gives the 3
    // bytes "x/y".
    const std::size_t dir_length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    if (dir_length >= PATH_MAX) return false;
    std::memcpy(dir, path, dir_length);
    dir[dir_length] = '\0';
    return true;
}

// Both bits are needed: mode 1777 passes, 1775 and 0777 do not.
bool is_shared_sticky(const struct stat& dir) {
    return (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
}

bool may_follow(int dir_fd, const struct stat& link) {
    struct stat dir {};
    // A directory that cannot be examined counts as one whose links are not followed.
    if (::fstat(dir_fd, &dir) != 0) return false;
    return !is_shared_sticky(dir) || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

}  // namespace tenvik

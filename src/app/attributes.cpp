// SPDX-License-Identifier: MIT
#include "attributes.hpp"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#if defined(__linux__) && !defined(TENVIK_PORTABLE)
#include <sys/xattr.h>
#endif

namespace tenvik {

namespace {

constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

#if defined(__linux__) && !defined(TENVIK_PORTABLE)
// The access control list of a file, as the kernel keeps it: the list
// itself, whose entries for the owner, the group class and others are also
// the permission bits.
constexpr char acl_attribute[] = "system.posix_acl_access";
constexpr char capability_attribute[] = "security.capability";
// Attribute names and values are small; a list or a value that does not fit
// here is not copied (and an access control list that does not fit refuses
// the replacement, as any other that cannot be copied does).
constexpr std::size_t names_room = 4096;
constexpr std::size_t value_room = 4096;

// Copies every extended attribute that this user may set.  Returns false
// only when the access control list exists and could not be copied.
bool copy_extended_attributes(int from, int to) {
    // Static: single-threaded, and small enough a stack (ulimit -s 64).
    static char names[names_room];
    const ssize_t length = ::flistxattr(from, names, sizeof names);
    if (length < 0) return errno == ENOTSUP;  // no attributes on this file system
    bool acl_copied = true;
    for (const char* name = names; name < names + length; name += std::strlen(name) + 1) {
        if (std::strcmp(name, capability_attribute) == 0) continue;
        const bool is_acl = std::strcmp(name, acl_attribute) == 0;
        static char value[value_room];
        const ssize_t size = ::fgetxattr(from, name, value, sizeof value);
        const bool copied =
            size >= 0 && ::fsetxattr(to, name, value, static_cast<std::size_t>(size), 0) == 0;
        if (is_acl && !copied) acl_copied = false;
    }
    return acl_copied;
}
#else
// Elsewhere there is no one interface to a file's access control list; the
// permission bits are all that is carried over.
bool copy_extended_attributes(int, int) { return true; }
#endif

}  // namespace

bool copy_access_rules(int from, int to, const struct stat& old) {
    // Attributes first, while the new file is still this user's to label.
    if (!copy_extended_attributes(from, to)) return false;
    if (::fchown(to, old.st_uid, old.st_gid) != 0 &&
        ::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
        // Not this user's to give: the file stays this user's.
    }
    // The bits agree with the copied list: the group's are its mask.
    if (::fchmod(to, old.st_mode & permission_bits) != 0) {
        // A file system without permission bits: nothing to keep.
    }
    return true;
}

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "attributes.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "capabilities.hpp"

#if defined(TENVIK_HAVE_XATTR)
#include <sys/xattr.h>
#endif

namespace tenvik {

namespace {

constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

#if defined(TENVIK_HAVE_XATTR)
// The access control list of a file, as the kernel keeps it: the list
// itself, whose entries for the owner, the group class and others are also
// the permission bits.
constexpr char acl_attribute[] = "system.posix_acl_access";
constexpr char capability_attribute[] = "security.capability";

// A growable buffer that starts in static storage, which holds the common
// case (a few attributes, an access control list of a few dozen entries),
// and moves to the heap only when the kernel says that more is needed.
// Static: single-threaded, and small enough a stack (ulimit -s 64); the heap
// is used only here, before any data is coded.
struct Buffer {
    char* data;
    std::size_t room;
    bool on_heap;

    // Room for `size` bytes; false, with errno ENOMEM, when there is none.
    bool reserve(std::size_t size) {
        if (size <= room) return true;
        char* const more = static_cast<char*>(on_heap ? std::realloc(data, size) : std::malloc(size));
        if (more == nullptr) {
            errno = ENOMEM;
            return false;
        }
        if (!on_heap && room > 0) std::memcpy(more, data, room);
        data = more;
        room = size;
        on_heap = true;
        return true;
    }
};

constexpr std::size_t names_static_room = 4096;
constexpr std::size_t values_static_room = 16384;
char names_storage[names_static_room];
char values_storage[values_static_room];
Buffer names{names_storage, sizeof names_storage, false};
Buffer values{values_storage, sizeof values_storage, false};
std::size_t names_length = 0;   // the list: names, each ending in '\0'
std::size_t values_length = 0;  // for each name in turn: a 4-byte size, then the value
bool old_has_acl = false;

// A descriptor that only names its file (O_PATH) takes no attribute call;
// the file is then reached by the name the kernel gives it in /proc.
struct Source {
    int fd = -1;
    char path[40] = {};  // "/proc/self/fd/N", or "" to use fd
};

// The way to reach the file open as `fd` for the attribute calls.
Source source_of(int fd) {
    Source s;
    s.fd = fd;
#if defined(TENVIK_HAVE_O_PATH)
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH) != 0) std::snprintf(s.path, sizeof s.path, "/proc/self/fd/%d", fd);
#endif
    return s;
}

// listxattr(2) of the source: the size listed, or -1 with errno set, as the call.
ssize_t list_names(const Source& s, char* into, std::size_t size) {
    return s.path[0] != '\0' ? ::listxattr(s.path, into, size) : ::flistxattr(s.fd, into, size);
}

// getxattr(2) of the source: the size read, or -1 with errno set, as the call.
ssize_t get_value(const Source& s, const char* name, char* into, std::size_t size) {
    return s.path[0] != '\0' ? ::getxattr(s.path, name, into, size)
                             : ::fgetxattr(s.fd, name, into, size);
}

// Calls `read(into, size)` into `buffer` from `offset` on, growing the
// buffer to the size the kernel reports whenever the value outgrew it
// (ERANGE), which may happen again if the file changes meanwhile.
// Returns what `read` returns: the size read, or -1 with errno set.
template <typename Read>
ssize_t read_growing(Buffer& buffer, std::size_t offset, Read read) {
    for (;;) {
        const ssize_t n = read(buffer.data + offset, buffer.room - offset);
        if (n >= 0 || errno != ERANGE) return n;
        const ssize_t needed = read(nullptr, 0);
        if (needed < 0) return needed;
        if (!buffer.reserve(offset + static_cast<std::size_t>(needed) + 1)) return -1;
    }
}

bool not_supported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// An attribute that this user may not set on the new file, or that its
// file system does not keep: left out, as cp -p leaves it out.
bool not_ours_to_set(int error) { return error == EPERM || error == EACCES || not_supported(error); }
#endif

}  // namespace

int load_access_rules(int from) {
#if defined(TENVIK_HAVE_XATTR)
    names_length = values_length = 0;
    old_has_acl = false;
    const Source s = source_of(from);
    const ssize_t listed = read_growing(
        names, 0, [&](char* into, std::size_t size) { return list_names(s, into, size); });
    if (listed < 0) return not_supported(errno) ? 0 : errno;  // no attributes on this file system
    names_length = static_cast<std::size_t>(listed);
    for (const char* name = names.data; name < names.data + names_length;
         name += std::strlen(name) + 1) {
        std::uint32_t size = 0;
        if (!values.reserve(values_length + sizeof size)) return errno;
        const std::size_t at = values_length + sizeof size;
        ssize_t n = 0;
        if (std::strcmp(name, capability_attribute) != 0) {
            n = read_growing(values, at, [&](char* into, std::size_t room) {
                return get_value(s, name, into, room);
            });
            // Removed since it was listed: nothing to copy.
            if (n < 0 && errno == ENODATA) n = 0;
            else if (n < 0) return errno;
        }
        size = static_cast<std::uint32_t>(n);
        std::memcpy(values.data + values_length, &size, sizeof size);
        values_length = at + size;
        if (std::strcmp(name, acl_attribute) == 0) old_has_acl = true;
    }
#else
    (void)from;
#endif
    return 0;
}

namespace {

// Sets the loaded attributes on `to`.
RulesResult copy_extended_attributes(int to) {
    RulesResult result;
#if defined(TENVIK_HAVE_XATTR)
    std::size_t at = 0;
    for (const char* name = names.data; name < names.data + names_length;
         name += std::strlen(name) + 1) {
        std::uint32_t size = 0;
        std::memcpy(&size, values.data + at, sizeof size);
        const char* const value = values.data + at + sizeof size;
        at += sizeof size + size;
        if (std::strcmp(name, capability_attribute) == 0) continue;
        if (::fsetxattr(to, name, value, size, 0) == 0) continue;
        const int error = errno;
        if (std::strcmp(name, acl_attribute) == 0) {
            // Any failure to give the list: the new file must not take the
            // old one's place, but a refusal is no error of the run.
            if (!not_ours_to_set(error) && error != EINVAL) return {RulesCopied::failed, error};
            result.outcome = RulesCopied::acl_refused;
        } else if (!not_ours_to_set(error)) {
            return {RulesCopied::failed, error};
        }
    }
    if (!old_has_acl && ::fremovexattr(to, acl_attribute) != 0 && errno != ENODATA &&
        !not_supported(errno))
        return {RulesCopied::failed, errno};
#else
    (void)to;
#endif
    return result;
}

}  // namespace

RulesResult copy_access_rules(int to, const struct stat& old) {
    // Attributes first, while the new file is still this user's to label.
    RulesResult result = copy_extended_attributes(to);
    if (result.outcome != RulesCopied::all) return result;
    struct stat now {};
    if (::fchown(to, old.st_uid, old.st_gid) != 0) {
        const int error = errno;
        // The group alone, where it is this user's to give.
        if (::fchown(to, static_cast<uid_t>(-1), old.st_gid) != 0) {
        }
        if (::fstat(to, &now) != 0) return {RulesCopied::failed, errno};
        if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
            if (error == EPERM || error == EINVAL) return {RulesCopied::owner_refused, 0};
            return {RulesCopied::failed, error};
        }
    }
    // The bits agree with the copied list: the group's are its mask.
    const mode_t wanted = old.st_mode & permission_bits;
    if (::fchmod(to, wanted) != 0) {
        const int error = errno;
        if (::fstat(to, &now) != 0) return {RulesCopied::failed, errno};
        if ((now.st_mode & permission_bits) != wanted) return {RulesCopied::failed, error};
    }
    return result;
}

}  // namespace tenvik

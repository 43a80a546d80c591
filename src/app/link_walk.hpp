// SPDX-License-Identifier: MIT
// Finding the file that a name leads to as open(2) would, with the kernel's
// rules for shared (sticky) directories kept whatever its settings say.
//
// The directories in the middle of a path are the kernel's to walk; the last
// component is looked up here, one symbolic link at a time, so that the
// caller ends holding the directory of the file itself and its name there,
// and every later open can refuse to follow anything put in its place.
#pragma once

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>

#include "unique_fd.hpp"

namespace tenvik {

// Opening for writing a file whose name the walk below has resolved: a link
// put in its place since is not followed, and a FIFO put there does not
// block the open (so that no open ever waits with signals held).
inline constexpr int resolved_flags = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The kernel gives up on a longer chain of symbolic links (ELOOP) too.
inline constexpr int max_link_hops = 40;

// Splits `path` at its last slash into the directory part (".", "/" or what
// precedes the slash) and the last component.  False when the last component
// cannot name a file in a directory ("", ".", "..") or a part is too long;
// such a name is left to open(2) alone.
bool split(const char* path, char (&dir)[PATH_MAX], char (&base)[NAME_MAX + 1]);

// Whether the directory `dir` is sticky and writable by anyone, as /tmp is:
// a directory where other users may plant names.
bool is_shared_sticky(const struct stat& dir);

// Whether open(2) would let this user follow the symbolic link `link` found
// in the directory `dir_fd`.  In a sticky directory that anyone may write
// (/tmp), the kernel follows a link only for its owner or when the link
// belongs to the directory's owner, so that nobody can plant one there that
// leads another user's output elsewhere.
bool may_follow(int dir_fd, const struct stat& link);

// The rule of the kernel's fs.protected_fifos, kept whatever that setting
// says: in a sticky directory that anyone may write, a FIFO `fifo` found in
// `dir_fd` is opened as an output only by its owner or when it belongs to
// the directory's owner, so that nobody can plant one there to receive
// another user's data.  False for anything but a FIFO.
bool refused_fifo(int dir_fd, const struct stat& fifo);

// Opens the directory `path` (relative to `at`, or AT_FDCWD) only to name
// it, for the *at calls: where the system can, no read permission is
// needed, as the kernel's own lookup needs none.  Returns 0 with `into`
// owning it, or the errno of the failure.
int open_directory(int at, const char* path, UniqueFd& into);

// Where the walk of a name's last component ended.
struct LinkEnd {
    UniqueFd dir{};                // the directory that holds the file, opened only to name it
    char base[NAME_MAX + 1] = {};  // the file's name in it
    bool exists = false;           // whether that file exists (a dangling link leads to none)
    struct stat info {};           // its lstat, when it exists; else all zero
    bool stopped = false;          // the walk stopped at the directory `stop_at`
    int error = 0;                 // why the walk failed
};

// What walk_links() found.
enum class Walk {
    found,     // `end` holds the directory and the name
    odd_name,  // the last component names no file ("", ".", "..", a trailing slash)
    failed,    // `end.error` says why; nothing is left open
};

// Follows symbolic links in the last component of `name`, as open(2) does,
// to the directory that holds the file it leads to.  With `stop_at`, the
// walk ends early (`end.stopped`) at the first directory reached that is
// that directory, whatever its last component is.  A link that the kernel's
// rule for shared directories would not let this user follow fails the walk
// with EACCES (may_follow), whatever the kernel's setting for it.
Walk walk_links(const char* name, LinkEnd& end, const struct stat* stop_at = nullptr);

}  // namespace tenvik

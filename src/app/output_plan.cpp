// SPDX-License-Identifier: MIT
#include "output_plan.hpp"

#include <cassert>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "capabilities.hpp"
#include "file_identity.hpp"
#include "replaceable.hpp"

namespace tenvik {

namespace {

// Opens the existing file `base` in `dir` only to look at it: its identity
// and its attributes.  Where the system can, the descriptor only names the
// file, so that neither a missing read permission nor a lease that another
// program holds on it stands in the way.  Returns 0 with `into` owning
// it, or the errno of the failure.
int open_to_look(int dir, const char* base, UniqueFd& into) {
#if defined(TENVIK_HAVE_PROC_FD) && defined(TENVIK_HAVE_O_PATH)
    // Its attributes are then read through /proc, which must be there.
    if (::access("/proc/self/fd", X_OK) == 0) {
        into.reset(::openat(dir, base, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        return into.valid() ? 0 : errno;
    }
#endif
    into.reset(::openat(dir, base, O_RDONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // A file that this user may only write.
    if (!into.valid() && errno == EACCES) into.reset(::openat(dir, base, resolved_flags));
    return into.valid() ? 0 : errno;
}

// What open(2) says of a name whose last component names no file ("", ".",
// "..", a trailing slash), such as EISDIR or ENOENT.
int odd_name_error(const char* name) {
    const UniqueFd fd(::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    return fd.valid() ? EISDIR : errno;
}

// The facts about an existing regular file, in the order of the rules,
// stopping at the first that decides.
void gather_existing(const struct stat& input, OutputFacts& f) {
    const int dir = f.end.dir.get();
    f.look_error = open_to_look(dir, f.end.base, f.look);
    if (f.look_error == 0 && ::fstat(f.look.get(), &f.info) != 0) f.look_error = errno;
    if (f.look_error != 0) return;
    f.still_found = S_ISREG(f.info.st_mode) && same_inode(f.info, f.end.info);
    if (!f.still_found) return;
    f.same_as_input = destroys_input(f.look.get(), f.info, input);
    if (f.same_as_input) return;
    // Refused as writing it would be, asked without opening it for writing.
    if (::faccessat(dir, f.end.base, W_OK, AT_EACCESS) != 0) f.access_error = errno;
    if (f.access_error != 0) return;
    f.mount_point = is_mount_point(dir, f.end.base, f.info);
    f.kept_by_sticky_rule = kept_by_sticky_rule(dir, f.info);
    f.dir_refuses_replacement = refuses_replacement(dir);
}

// The plans the rows give: a refusal, one that looks again where the name
// changed, the input itself, and a kind with its stage and fallback.
OutputPlan refuse(int error) { return {.refusal = {.error = error}}; }
OutputPlan refuse_unless_changed(int error) {
    return {.fallback = name_changed(error) ? Fallback::look_again : Fallback::none,
            .refusal = {.error = error}};
}
OutputPlan same_as_input() { return {.refusal = {.message = RefusalMessage::same_as_input}}; }
OutputPlan kind(OutputKind k, Stage stage = Stage::beside, Fallback fallback = Fallback::none) {
    return {.kind = k, .stage = stage, .fallback = fallback};
}

}  // namespace

void gather_output_facts(const char* name, const struct stat& input, int input_fd,
                         OutputFacts& f) {
    // One walk of the name: to the file it leads to, or to the directory of
    // this process's own descriptors, if it is the name of one of them.
    struct stat own {};
    const bool by_directory = own_descriptor_directory(own);
    Walk walk = walk_links(name, f.end, by_directory ? &own : nullptr);
    f.inherited = inherited_descriptor(name, {.walk = walk, .end = f.end, .by_directory = by_directory},
                                       STDOUT_FILENO, input_fd, f.inherited_fd);
    if (f.inherited == Inherited::closed) {
        f.inherited_error = EBADF;
        return;
    }
    if (f.inherited == Inherited::open) {
        struct stat info {};
        f.inherited_error = open_for(f.inherited_fd, O_WRONLY);
        if (f.inherited_error == 0 && ::fstat(f.inherited_fd, &info) != 0) f.inherited_error = errno;
        if (f.inherited_error == 0)
            f.inherited_same_as_input = destroys_input(f.inherited_fd, info, input);
        return;
    }
    if (f.end.stopped) {
        // The name of the run's own input descriptor, as it opened it: the
        // walk goes on to the file behind it.
        f.end = LinkEnd{};
        walk = walk_links(name, f.end);
    }
    switch (walk) {
    case Walk::found:
        break;
    case Walk::odd_name:
        f.lookup_error = odd_name_error(name);
        return;
    case Walk::failed:
        f.lookup_error = f.end.error;
        return;
    }
    assert(f.end.dir.valid());
    if (!f.end.exists) {
        f.dir_refuses_replacement = refuses_replacement(f.end.dir.get());
    } else if (S_ISREG(f.end.info.st_mode)) {
        gather_existing(input, f);
    } else if (!S_ISDIR(f.end.info.st_mode)) {
        f.fifo_refused = refused_fifo(f.end.dir.get(), f.end.info);
    }
}

bool name_changed(int error) {
    return error == ENOENT || error == ELOOP || error == ENXIO || error == EAGAIN;
}

OutputPlan plan_output(const OutputFacts& f) {
    using K = OutputKind;
    assert(f.inherited != Inherited::open || f.inherited_fd >= 0);
    // What the lookup found says nothing once it failed; else it has a
    // file's lstat only when there is a file.
    assert(f.lookup_error != 0 || f.end.exists || f.end.info.st_mode == 0);
    const mode_t found = f.end.info.st_mode;
    // Where a file written in place has its stage: beside it, unless the
    // directory lets no name be removed there.
    const Stage stage = f.dir_refuses_replacement ? Stage::elsewhere : Stage::beside;
    // A standard descriptor closed at the start is no stream to write.
    if (f.inherited == Inherited::closed) return refuse(f.inherited_error);
    // A descriptor the program was started with, not open for writing.
    if (f.inherited == Inherited::open && f.inherited_error != 0) return refuse(f.inherited_error);
    // ... or the input itself.
    if (f.inherited == Inherited::open && f.inherited_same_as_input) return same_as_input();
    // ... else written through as it is: at its offset, never emptied or replaced.
    if (f.inherited == Inherited::open) return kind(K::Inherited);
    // A name that leads nowhere, or names no file ("." "dir/"): the kernel's reason.
    if (f.lookup_error != 0) return refuse(f.lookup_error);
    // A new name in an append-only directory: created, and written in place.
    if (!f.end.exists && f.dir_refuses_replacement) return kind(K::InPlace, Stage::elsewhere);
    // A new name: a temporary file beside it, renamed over it when whole.
    if (!f.end.exists) return kind(K::Replacing);
    // A directory.
    if (S_ISDIR(found)) return refuse(EISDIR);
    // Another user's FIFO planted in a shared directory (fs.protected_fifos).
    if (!S_ISREG(found) && f.fifo_refused) return refuse(EACCES);
    // A pipe, a terminal, a device or a socket: opened as it is.
    if (!S_ISREG(found)) return kind(K::Direct);
    // An existing file that cannot be looked at; look again if the name changed.
    if (f.look_error != 0) return refuse_unless_changed(f.look_error);
    // Another file in its place since the lookup: look again.
    if (!f.still_found) return refuse_unless_changed(EAGAIN);
    // The input itself, under another name or a hard or symbolic link.
    if (f.same_as_input) return same_as_input();
    // A file this user may not write (no permission, read-only, immutable).
    if (f.access_error != 0) return refuse_unless_changed(f.access_error);
    // A mount point, which rename(2) cannot replace: in place.
    if (f.mount_point) return kind(K::InPlace, stage);
    // Another user's file in a sticky directory: in place, as the kernel's rules say.
    if (f.kept_by_sticky_rule) return kind(K::InPlace, stage);
    // An append-only or immutable directory: in place, its stage elsewhere.
    if (f.dir_refuses_replacement) return kind(K::InPlace, stage);
    // Any other file: replaced, unless the directory or its access rules refuse.
    return kind(K::Replacing, Stage::elsewhere, Fallback::in_place);
}

}  // namespace tenvik

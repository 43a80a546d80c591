// SPDX-License-Identifier: MIT
#include "stage.hpp"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "durability.hpp"
#include "link_walk.hpp"
#include "output_guard.hpp"
#include "temporary.hpp"

namespace tenvik {

namespace {

// The directory for stages away from the output: $TMPDIR, as for any
// program's temporary files, else /tmp.  Opened only to name it, as the
// output's own directory is.  Returns 0 with `into` owning it, or an errno.
int open_stage_directory(UniqueFd& into) {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') dir = "/tmp";
    return open_directory(AT_FDCWD, dir, into);
}

// Static, as the other buffers of the run: one thread, and a small stack.
char copy_buffer[std::size_t{1} << 16];

// Copies all of the file open as `from` over the file open as `to` from its
// start, and cuts `to` where the copy ends.  Returns 0 or an errno.
int copy_over(int from, int to) {
    if (::lseek(from, 0, SEEK_SET) != 0 || ::ftruncate(to, 0) != 0 || ::lseek(to, 0, SEEK_SET) != 0)
        return errno;
    for (;;) {
        const ssize_t n = ::read(from, copy_buffer, sizeof copy_buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, copy_buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return errno;
            done += w;
        }
    }
}

}  // namespace

int make_stage(OutputFile& out, Stage where, UniqueFd& into) {
    assert(out.kind == OutputKind::InPlace && where != Stage::made);
    assert(where != Stage::beside || out.dir.valid());
    if (where == Stage::beside && create_temporary(out, private_mode, into) == 0) return 0;
    if (const int error = open_stage_directory(out.dir)) return error;
    if (const int error = create_temporary(out, private_mode, into)) {
        out.dir.reset();
        return error;
    }
    return 0;
}

int complete_from_stage(OutputFile& out) {
    assert(out.kind == OutputKind::InPlace && out.fd.valid() && out.target.valid());
    const UniqueFd stage(out.fd.release());
    UniqueFd target(out.target.release());
    {
        SignalsHeld hold;
        if (const int error = guard_in_place(out, target.get())) return error;
    }
    int error = copy_over(stage.get(), target.get());
    if (error == 0) error = flush_file(target.get());
    if (error == 0) error = target.close();
    if (error != 0) return error;
    SignalsHeld hold;
    ::unlinkat(out.dir.get(), out.temp, 0);
    keep_output();
    out.dir.reset();
    return 0;
}

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "output_open.hpp"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "attributes.hpp"
#include "file_identity.hpp"
#include "link_walk.hpp"
#include "lock.hpp"
#include "output_guard.hpp"
#include "replaceable.hpp"
#include "stage.hpp"
#include "temporary.hpp"

namespace tenvik {

namespace {

constexpr mode_t new_file_mode = 0666;  // less the umask, as for any new file

// The output refused as `refusal` says: whatever the record held is
// closed with the case it was in.
Opened refused(OutputFile& out, Refusal refusal, Opened how = Opened::refused) {
    assert(!output_guarded());  // its directory is about to close
    out.as = refusal;
    return how;
}

// A failure about an existing file: looked at again if its name changed.
Opened give_up(OutputFile& out, int error) {
    return refused(out, {.error = error}, name_changed(error) ? Opened::retry : Opened::refused);
}

// The directory and the name that the lookup found, now the output's.
NamedPlace take_name(OutputFacts& facts) {
    NamedPlace at;
    at.dir = std::move(facts.end.dir);
    std::memcpy(at.base, facts.end.base, sizeof at.base);
    return at;
}

// Opens the existing file, looked at as `info`, for writing in place.
// Returns 0 with `into` owning it, or the errno of the failure (EAGAIN when
// another file has taken its name since).
int open_to_write(const NamedPlace& at, const struct stat& info, UniqueFd& into) {
    UniqueFd fd(::openat(at.dir.get(), at.base, resolved_flags));
    if (!fd.valid()) return errno;
    struct stat now {};
    if (::fstat(fd.get(), &now) != 0) return errno;
    if (!S_ISREG(now.st_mode) || !same_inode(now, info)) return EAGAIN;
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    into = std::move(fd);
    return 0;
}

// The file open as `fd` (found as `in_place.at.base` in its directory),
// the output of `out`, written in place: locked for the run, and written
// from a stage once the run has succeeded.  Where there is no lock or no
// stage, there is no writing in place: the old file is never written but
// from a whole stage, and never by two runs at once.
Opened write_in_place(OutputFile& out, InPlaceOutput& in_place, UniqueFd fd, Stage where) {
    assert(in_place.name != nullptr && !in_place.fd.valid());
    if (const int error = lock_for_writing(fd.get())) return refused(out, {.error = error});
    if (const int error = make_stage(in_place, where, in_place.fd))
        return refused(out, {.error = error, .message = RefusalMessage::no_stage});
    in_place.target = std::move(fd);
    return Opened::opened;
}

// A new name in a directory that takes new files but lets none be replaced
// or removed (append-only): the file itself, created and written in place.
Opened create_in_place(OutputFile& out, InPlaceOutput& in_place) {
    // O_EXCL: nothing is followed and nothing waits, so the signals may be
    // held.  The new file cannot be removed here if the run fails; it stays
    // empty instead, its stage being elsewhere.
    UniqueFd fd;
    {
        SignalsHeld hold;
        fd.reset(::openat(in_place.at.dir.get(), in_place.at.base,
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, new_file_mode));
    }
    if (!fd.valid())
        return refused(out, {.error = errno}, errno == EEXIST ? Opened::retry : Opened::refused);
    return write_in_place(out, in_place, std::move(fd), Stage::elsewhere);
}

}  // namespace

Opened refuse_by_plan(OutputFile& out, const OutputPlan& plan) {
    assert(plan.kind == OutputKind::None);
    return refused(out, plan.refusal,
                   plan.fallback == Fallback::look_again ? Opened::retry : Opened::refused);
}

Opened open_replacing(OutputFile& out, OutputFacts& facts) {
    assert(out.kind() == OutputKind::None && facts.end.dir.valid());
    ReplacingOutput& replacing = out.as.emplace<ReplacingOutput>();
    replacing.at = take_name(facts);
    replacing.over_old = facts.end.exists;
    if (!facts.end.exists) {
        if (const int error = create_temporary(replacing.at, new_file_mode, replacing.fd))
            return refused(out, {.error = error});
        return Opened::opened;
    }
    // Read before anything is created: a file whose attributes cannot be
    // read cannot be replaced without losing them, nor written in place
    // without risking its content for a reason that no rule gives.
    if (const int error = load_access_rules(facts.look.get())) return give_up(out, error);
    MadeTemporary temp;  // removed on every way out below but the last
    if (const int error = temp.create(replacing.at, private_mode)) {
        if (refused_by_rule(error)) return Opened::fall_back;
        return give_up(out, error);
    }
    const RulesResult rules = copy_access_rules(temp.get(), facts.info);
    switch (rules.outcome) {
    case RulesCopied::all:
        break;
    case RulesCopied::failed:
        temp.discard();
        return give_up(out, rules.error);
    case RulesCopied::acl_refused:
        // Its access control list cannot be had by a new file: replacing it
        // would let in users whom the list shuts out.
    case RulesCopied::owner_refused:
        // Nor its owner or group: replacing it would take it from them.  The
        // directory takes new files, so the stage can be made beside it
        // (without a name, where the system can).
        temp.discard();
        return Opened::fall_back_beside;
    }
    facts.look.reset();
    replacing.fd = temp.hand_on();
    return Opened::opened;
}

Opened open_in_place(OutputFile& out, OutputFacts& facts, const char* name, Stage where) {
    // A fallback from replacing has the name already; a plan has it in the facts.
    auto* const replacing = std::get_if<ReplacingOutput>(&out.as);
    assert((replacing != nullptr) != facts.end.dir.valid());
    assert(replacing != nullptr || out.kind() == OutputKind::None);
    NamedPlace at = replacing != nullptr ? std::move(replacing->at) : take_name(facts);
    InPlaceOutput& in_place = out.as.emplace<InPlaceOutput>();
    in_place.at = std::move(at);
    in_place.at.temp[0] = '\0';  // the temporary of a replacement, gone
    in_place.name = name;
    if (!facts.end.exists) return create_in_place(out, in_place);
    UniqueFd fd;
    if (const int error = open_to_write(in_place.at, facts.info, fd)) return give_up(out, error);
    facts.look.reset();
    return write_in_place(out, in_place, std::move(fd), where);
}

Opened open_direct(OutputFile& out, OutputFacts& facts, const struct stat& input) {
    assert(facts.end.exists && facts.end.dir.valid());
    // Opening a pipe waits for a reader, with no signal held back, so that
    // the user can end the wait.
    const UniqueFd dir(std::move(facts.end.dir));
    UniqueFd fd(::openat(dir.get(), facts.end.base, O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) {
        const int error = errno;  // replaced by a link, or gone: look again
        return refused(out, {.error = error},
                       error == ELOOP || error == ENOENT ? Opened::retry : Opened::refused);
    }
    if (refused_fifo(dir.get(), info)) return refused(out, {.error = EACCES});
    // Another kind of file since the lookup: look again.
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
        return refused(out, {.error = EAGAIN}, Opened::retry);
    if (destroys_input(fd.get(), info, input))
        return refused(out, {.message = RefusalMessage::same_as_input});
    out.as = DirectOutput{.fd = std::move(fd)};
    return Opened::opened;
}

Opened open_inherited(OutputFile& out, const OutputFacts& facts) {
    assert(facts.inherited == Inherited::open);
    UniqueFd fd(::fcntl(facts.inherited_fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
    if (!fd.valid()) return refused(out, {.error = errno});
    out.as = InheritedOutput{.fd = std::move(fd)};
    return Opened::opened;
}

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "output_file.hpp"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <variant>

#include "durability.hpp"
#include "output_guard.hpp"
#include "output_open.hpp"
#include "output_plan.hpp"
#include "stage.hpp"

namespace tenvik {

namespace {

// A name whose file is replaced by another kind between looking at it and
// opening it is looked at again, this many times in all.
constexpr int open_attempts = 3;

// Opens by `plan`, or by its fallback when the plan's opener says so.
Opened open_by_plan(OutputFile& out, const OutputPlan& plan, OutputFacts& facts, const char* name,
                    const struct stat& input) {
    switch (plan.kind) {
    case OutputKind::None:
        return refuse_by_plan(out, plan);
    case OutputKind::Inherited:
        return open_inherited(out, facts);
    case OutputKind::Direct:
        return open_direct(out, facts, input);
    case OutputKind::InPlace:
        return open_in_place(out, facts, name, plan.stage);
    case OutputKind::Replacing:
        break;
    }
    const Opened opened = open_replacing(out, facts);
    if (opened != Opened::fall_back && opened != Opened::fall_back_beside) return opened;
    assert(plan.fallback == Fallback::in_place && out.fd() < 0);
    // A directory that took the temporary file takes the stage too.
    return open_in_place(out, facts, name,
                         opened == Opened::fall_back_beside ? Stage::beside : plan.stage);
}

// Puts the temporary file over the final name, then the name on the disk.
int complete_replacing(ReplacingOutput& output) {
    // The directory is open exactly while a temporary file is to be renamed.
    assert(output.fd.valid() && output.at.dir.valid() && output.at.temp[0] != '\0');
    // Synced before the rename: a name that leads to the new file must
    // never come before its data on the disk.  Closed, and the close
    // checked, before the rename, whatever the sync says.
    UniqueFd fd(output.fd.release());
    if (const int error = flush_file(fd.get())) return error;
    // What will sync the new name: the directory, or in one that this user
    // may not read, the file itself (a descriptor that outlives the close).
    NameSync name_sync;
    if (const int error = prepare_name_sync(output.at.dir.get(), fd.get(), name_sync)) return error;
    if (const int error = fd.close()) return error;
    {
        // Held back, so that no signal falls between the rename and
        // forgetting the temporary file, whose name is now the user's.
        SignalsHeld hold;
        if (::renameat(output.at.dir.get(), output.at.temp, output.at.dir.get(), output.at.base) != 0)
            return errno;
        keep_output();
    }
    // The new name on the disk, before the run says it is done.  Should
    // this fail, the file is whole under its name all the same, and the old
    // one gone: the run fails, but nothing is removed, and the message says
    // that the output was replaced.
    output.renamed = true;
    const int error = sync_name(name_sync);
    output.at.dir.reset();
    return error;
}

// The output's data on the disk (`flush`), and the output closed and kept.
int complete_as_written(UniqueFd& written, int (*flush)(int)) {
    assert(written.valid() && !output_guarded());  // nothing of the run's own making
    UniqueFd fd(written.release());
    if (const int error = flush(fd.get())) return error;
    if (const int error = fd.close()) return error;
    keep_output();
    return 0;
}

}  // namespace

const char* kept_stage(const OutputFile& output) {
    const auto* const in_place = std::get_if<InPlaceOutput>(&output.as);
    return in_place != nullptr ? kept_stage_path(*in_place) : nullptr;
}

OutputFile& open_output(const char* name, const struct stat& input, int input_fd) {
    // Static: the guard's record names the directory the record holds open
    // for the whole run, and the record and the facts hold path buffers too
    // large for a small stack.
    static OutputFile out;
    static OutputFacts facts;
    for (int attempt = 0; attempt < open_attempts; ++attempt) {
        out = OutputFile{};
        facts = OutputFacts{};
        gather_output_facts(name, input, input_fd, facts);
        if (open_by_plan(out, plan_output(facts), facts, name, input) != Opened::retry) break;
    }
    facts = OutputFacts{};
    // Refused or opened, and then of its kind, with all that it needs.
    assert((out.kind() == OutputKind::None) == (out.fd() < 0));
    if (const auto* const replacing = std::get_if<ReplacingOutput>(&out.as))
        assert(replacing->at.dir.valid());
    if (const auto* const in_place = std::get_if<InPlaceOutput>(&out.as))
        assert(in_place->at.dir.valid() && in_place->target.valid());
    return out;  // after the last attempt: the name kept changing under the run
}

int complete_output(OutputFile& output, std::int64_t length) {
    if (auto* const replacing = std::get_if<ReplacingOutput>(&output.as))
        return complete_replacing(*replacing);
    if (auto* const in_place = std::get_if<InPlaceOutput>(&output.as))
        return complete_from_stage(*in_place, length);
    if (auto* const direct = std::get_if<DirectOutput>(&output.as))
        return complete_as_written(direct->fd, flush_written_descriptor);
    if (auto* const inherited = std::get_if<InheritedOutput>(&output.as))
        return complete_as_written(inherited->fd, flush_written_descriptor);
    assert(!"complete_output of a refused output");
    return EBADF;
}

}  // namespace tenvik

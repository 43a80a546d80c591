// SPDX-License-Identifier: MIT
// What a run does with its output name, decided once: every fact about the
// name is gathered first (gather_output_facts), and a pure function of those
// facts (plan_output) gives the kind of output, with its stage and fallback,
// or the refusal.  Its rows, in output_plan.cpp, are the rules, in order.
//
// The last component of the name is looked up by the program itself
// (link_walk.hpp), and every open after that refuses to follow a link put
// in its place since.  The output is refused untouched, before anything is
// created or emptied, when it is the input itself under any name (another
// spelling, a hard or a symbolic link), the same block device, or a loop
// device backed by the input: writing it would destroy the data to be read.
#pragma once

#include <sys/stat.h>

#include "descriptors.hpp"
#include "link_walk.hpp"
#include "output_handle.hpp"
#include "unique_fd.hpp"

namespace tenvik {

// Everything the rules ask about an output name, gathered in their order and
// only as far as they need.  Nothing is opened for writing to ask: a file
// that is replaced is never opened for writing, so that no lease another
// program holds on it is broken.  A program that is running is replaced as
// any file is (the running process keeps the old file, as with install(1));
// only writing one in place opens it, and the kernel then refuses with
// ETXTBSY.
struct OutputFacts {
    // A descriptor the program was started with that the name leads to.
    Inherited inherited = Inherited::none;
    int inherited_fd = -1;
    int inherited_error = 0;     // closed at the start, or not open for writing
    bool inherited_same_as_input = false;

    // The lookup of the name: its directory, the file's name there, and what
    // is found there (end.exists, end.info: its lstat).
    int lookup_error = 0;  // the walk failed, or (a name such as "." or "dir/") what open(2) says
    LinkEnd end{};
    bool dir_refuses_replacement = false;  // append-only or immutable directory
    bool fifo_refused = false;             // a FIFO planted in a shared directory

    // An existing regular file, looked at through `look` (opened only to
    // name it where the system can) as `info`.
    UniqueFd look{};
    int look_error = 0;          // the look failed
    struct stat info {};
    bool still_found = false;    // `info` is a regular file and the one found by the lookup
    bool same_as_input = false;  // writing it would destroy the input
    int access_error = 0;        // faccessat(W_OK) refused: no permission, read-only, immutable
    bool mount_point = false;    // a file mounted over another
    bool kept_by_sticky_rule = false;  // another user's file in a sticky directory
};

// Gathers the facts about the output `name`; `input` is the input's fstat,
// `input_fd` its descriptor if the run opened it, else -1.  Never fails: a
// failure is itself a fact.
void gather_output_facts(const char* name, const struct stat& input, int input_fd,
                         OutputFacts& facts);

// What the driver does when the plan's opener cannot go on.
enum class Fallback {
    none,        // its failure is the run's
    look_again,  // the name changed under the run: gather the facts again
    in_place,    // a replacement refused by the directory's rules, or whose file
                 // cannot take the old one's access rules: write in place instead
};

struct OutputPlan {
    OutputKind kind = OutputKind::None;  // None: refused
    Stage stage = Stage::beside;         // InPlace: where its stage goes
    Fallback fallback = Fallback::none;
    Refusal refusal{};                   // None: why, with the message that tells it
};

// Whether an error of opening an existing file means that its name changed
// under the run: gone, a link or a FIFO with no reader in its place since.
bool name_changed(int error);

// The rules, as a pure function of the facts.
OutputPlan plan_output(const OutputFacts& facts);

}  // namespace tenvik

// SPDX-License-Identifier: MIT
// What an output name leads to, decided in process: every rule of the plan
// on facts made up for it (no root, no chattr, no loop device or mount
// needed), then the facts gathered from real names in a directory of the
// test's own, planned as a run would plan them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/output_plan.hpp"
#include "harness.hpp"

namespace tenvik {

// GoogleTest finds this printer by argument-dependent lookup, so it has to sit in the namespace of
// OutputPlan; in the unnamed namespace below it would not be found, and a failed comparison would
// show the plan as raw bytes. Kinds, stages, fallbacks and messages print as the numbers of their
// enumerators, to be looked up in output_plan.hpp.
void PrintTo(const OutputPlan& p, std::ostream* os) {
    *os << "{kind " << static_cast<int>(p.kind) << ", stage " << static_cast<int>(p.stage)
        << ", fallback " << static_cast<int>(p.fallback) << ", error " << p.refusal.error
        << ", message " << static_cast<int>(p.refusal.message) << "}";
}

// EXPECT_EQ compares the plans through this, found by the same lookup as the printer. The kind,
// the fallback and both halves of the refusal count for every plan, the stage only for some. A
// refusal with ENOENT that sends the run to look again therefore differs from a plain refusal with
// ENOENT, though both carry the same error.
bool operator==(const OutputPlan& a, const OutputPlan& b) {
    // The stage and the fallback say something only for the kinds that have them.
    const bool staged = a.kind == OutputKind::InPlace || a.kind == OutputKind::Replacing;
    // The kinds are compared first, so what was worked out from the kind of a holds for b too once
    // the stage is reached. Two Direct plans with different stages are equal; two Replacing plans
    // with different stages are not.
    return a.kind == b.kind && (!staged || a.stage == b.stage) && a.fallback == b.fallback &&
           a.refusal.error == b.refusal.error && a.refusal.message == b.refusal.message;
}

}  // namespace tenvik

namespace {

using tenvik::Fallback;
using tenvik::Inherited;
using tenvik::OutputFacts;
using tenvik::OutputKind;
using tenvik::OutputPlan;
using tenvik::RefusalMessage;
using tenvik::Stage;

// Makes the stat of a file that need not exist: a type and the permissions 0644, every other field
// zero. A rule tried on it can tell files apart by st_mode alone, since owner, device and inode
// are the same in all of them.
struct stat of_type(mode_t type) {
    struct stat info {};
    info.st_mode = type | 0644;
    return info;
}
const struct stat regular = of_type(S_IFREG);
const struct stat directory = of_type(S_IFDIR);
const struct stat fifo = of_type(S_IFIFO);
// Only the character device type is set and no device number, so this stands for a terminal as
// much as for /dev/null, which the table of real names expects to be planned Direct as well.
const struct stat terminal = of_type(S_IFCHR);
// The execute bits turn 0644 into 0755. Its row in the table expects the same plan as that of a
// file without them, which pins down that being a program changes nothing.
const struct stat program = [] {
    struct stat info = of_type(S_IFREG);
    info.st_mode |= 0111;
    return info;
}();

// A row names just the members that matter to its rule; the rest keep the defaults of OutputFacts
// and OutputPlan. Refusal rows leave the kind out, for example, so a changed default changes what
// these rows feed in and expect.
struct Rule {
    const char* rule;
    OutputFacts facts;
    OutputPlan plan;
};

// One row per rule, in the order in which plan_output() asks them; an
// existing regular file's row holds the facts that earlier rules let by.
const Rule rules[] = {
    {.rule = "a standard descriptor closed at the start", .facts = {.inherited = Inherited::closed, .inherited_error = EBADF}, .plan = {.refusal = {.error = EBADF}}},
    {.rule = "an inherited descriptor not open for writing", .facts = {.inherited = Inherited::open, .inherited_fd = 0, .inherited_error = EBADF}, .plan = {.refusal = {.error = EBADF}}},
    {.rule = "an inherited descriptor that is the input", .facts = {.inherited = Inherited::open, .inherited_fd = 1, .inherited_same_as_input = true}, .plan = {.refusal = {.message = RefusalMessage::same_as_input}}},
    {.rule = "an inherited descriptor", .facts = {.inherited = Inherited::open, .inherited_fd = 1}, .plan = {.kind = OutputKind::Inherited}},
    {.rule = "a name whose lookup fails", .facts = {.lookup_error = ENOTDIR}, .plan = {.refusal = {.error = ENOTDIR}}},
    {.rule = "a name of no file, such as \".\"", .facts = {.lookup_error = EISDIR}, .plan = {.refusal = {.error = EISDIR}}},
    {.rule = "a new name in an append-only directory", .facts = {.end = {.exists = false}, .dir_refuses_replacement = true}, .plan = {.kind = OutputKind::InPlace, .stage = Stage::elsewhere}},
    {.rule = "a new name", .facts = {.end = {.exists = false}}, .plan = {.kind = OutputKind::Replacing}},
    {.rule = "a directory", .facts = {.end = {.exists = true, .info = directory}}, .plan = {.refusal = {.error = EISDIR}}},
    {.rule = "another user's FIFO planted in a shared directory", .facts = {.end = {.exists = true, .info = fifo}, .fifo_refused = true}, .plan = {.refusal = {.error = EACCES}}},
    {.rule = "a FIFO", .facts = {.end = {.exists = true, .info = fifo}}, .plan = {.kind = OutputKind::Direct}},
    {.rule = "a terminal", .facts = {.end = {.exists = true, .info = terminal}}, .plan = {.kind = OutputKind::Direct}},
    {.rule = "a file gone before it could be looked at", .facts = {.end = {.exists = true, .info = regular}, .look_error = ENOENT}, .plan = {.fallback = Fallback::look_again, .refusal = {.error = ENOENT}}},
    {.rule = "a file that cannot be looked at", .facts = {.end = {.exists = true, .info = regular}, .look_error = EIO}, .plan = {.refusal = {.error = EIO}}},
    {.rule = "another file in its place since the lookup", .facts = {.end = {.exists = true, .info = regular}, .still_found = false}, .plan = {.fallback = Fallback::look_again, .refusal = {.error = EAGAIN}}},
    {.rule = "the input itself", .facts = {.end = {.exists = true, .info = regular}, .still_found = true, .same_as_input = true}, .plan = {.refusal = {.message = RefusalMessage::same_as_input}}},
    {.rule = "a file this user may not write", .facts = {.end = {.exists = true, .info = regular}, .still_found = true, .access_error = EACCES}, .plan = {.refusal = {.error = EACCES}}},
    {.rule = "a file on a read-only file system", .facts = {.end = {.exists = true, .info = regular}, .still_found = true, .access_error = EROFS}, .plan = {.refusal = {.error = EROFS}}},
    {.rule = "a mount point", .facts = {.end = {.exists = true, .info = regular}, .still_found = true, .mount_point = true}, .plan = {.kind = OutputKind::InPlace, .stage = Stage::beside}},
    {.rule = "a mount point in an append-only directory", .facts = {.end = {.exists = true, .info = regular}, .dir_refuses_replacement = true, .still_found = true, .mount_point = true}, .plan = {.kind = OutputKind::InPlace, .stage = Stage::elsewhere}},
    {.rule = "another user's file in a sticky directory", .facts = {.end = {.exists = true, .info = regular}, .still_found = true, .kept_by_sticky_rule = true}, .plan = {.kind = OutputKind::InPlace, .stage = Stage::beside}},
    {.rule = "a file in an append-only directory", .facts = {.end = {.exists = true, .info = regular}, .dir_refuses_replacement = true, .still_found = true}, .plan = {.kind = OutputKind::InPlace, .stage = Stage::elsewhere}},
    {.rule = "a program, running or not: replaced, never opened to ask", .facts = {.end = {.exists = true, .info = program}, .still_found = true}, .plan = {.kind = OutputKind::Replacing, .stage = Stage::elsewhere, .fallback = Fallback::in_place}},
    {.rule = "any other file", .facts = {.end = {.exists = true, .info = regular}, .still_found = true}, .plan = {.kind = OutputKind::Replacing, .stage = Stage::elsewhere, .fallback = Fallback::in_place}},
};

// Expectations rather than assertions, so one run reports every row that went wrong, each under
// its rule's text.
TEST(OutputPlan, EveryRule) {
    for (const Rule& r : rules) EXPECT_EQ(tenvik::plan_output(r.facts), r.plan) << r.rule;
}

// Only the errors that say the name changed send the run to look again.
TEST(OutputPlan, NameChangedErrors) {
    // Each of these can mean that the name now leads elsewhere. open() gives ELOOP for a symbolic
    // link under O_NOFOLLOW, and ENXIO for a FIFO opened for writing without blocking while nobody
    // reads it; EAGAIN is the error that the table above pairs with a file replaced since the
    // lookup.
    for (const int error : {ENOENT, ELOOP, ENXIO, EAGAIN}) EXPECT_TRUE(tenvik::name_changed(error)) << error;
    // These speak of the file or its file system as it stands: ETXTBSY, for one, is the answer to
    // opening a running program for writing.
    for (const int error : {EACCES, EIO, EROFS, ETXTBSY, EISDIR}) EXPECT_FALSE(tenvik::name_changed(error)) << error;
}

using tenvik_test::TempDir;

// Real names, looked at as a run looks at them, then planned.
struct Found {
    const char* rule;
    const char* name;  // in the test's directory, which holds "in", "file", "dir" and the rest
    OutputPlan plan;
};

// Links are expected to be planned as what they lead to: "link" gets the plan of "file", and
// "dangling" that of a new name.
const Found found[] = {
    {.rule = "a new name", .name = "new", .plan = {.kind = OutputKind::Replacing}},
    {.rule = "a dangling link: a new file where it leads", .name = "dangling", .plan = {.kind = OutputKind::Replacing}},
    {.rule = "an existing file", .name = "file", .plan = {.kind = OutputKind::Replacing, .stage = Stage::elsewhere, .fallback = Fallback::in_place}},
    {.rule = "a link to an existing file", .name = "link", .plan = {.kind = OutputKind::Replacing, .stage = Stage::elsewhere, .fallback = Fallback::in_place}},
    {.rule = "the input under another name", .name = "hard_link_to_in", .plan = {.refusal = {.message = RefusalMessage::same_as_input}}},
    {.rule = "the input through a link", .name = "link_to_in", .plan = {.refusal = {.message = RefusalMessage::same_as_input}}},
    {.rule = "a directory", .name = "dir", .plan = {.refusal = {.error = EISDIR}}},
    {.rule = "the directory's own name", .name = ".", .plan = {.refusal = {.error = EISDIR}}},
    {.rule = "a name in a missing directory", .name = "missing/out", .plan = {.refusal = {.error = ENOENT}}},
    {.rule = "a name below a file", .name = "file/", .plan = {.refusal = {.error = ENOTDIR}}},
    {.rule = "a loop of links", .name = "loop", .plan = {.refusal = {.error = ELOOP}}},
    {.rule = "a FIFO", .name = "fifo", .plan = {.kind = OutputKind::Direct}},
    {.rule = "/dev/null", .name = "/dev/null", .plan = {.kind = OutputKind::Direct}},
};

// One directory serves all the rows, so gathering the facts for one name must leave the directory
// as it was for the next.
TEST(OutputPlan, FromFactsGatheredOnRealNames) {
    TempDir dir;
    tenvik_test::write_file(dir / "in", "input");
    tenvik_test::write_file(dir / "file", "old");
    ASSERT_EQ(::mkdir((dir / "dir").c_str(), 0755), 0);
    // No reader ever opens this FIFO, so gathering facts through a blocking open for writing would
    // hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("file", (dir / "link").c_str()), 0);
    // A link's relative target is resolved from the directory that holds the link, not from the
    // working directory, and "nowhere" is never created there.
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("in", (dir / "link_to_in").c_str()), 0);
    // A hard link shares device and inode with "in", so the two are one file although neither name
    // leads to the other.
    ASSERT_EQ(::link((dir / "in").c_str(), (dir / "hard_link_to_in").c_str()), 0);
    // The link leads to itself, so resolving it can only end in ELOOP.
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    struct stat input {};
    // This is the identity that the same-as-input rows are judged by; without it they would be
    // compared with a zeroed stat, hence the assertion.
    ASSERT_EQ(::stat((dir / "in").c_str(), &input), 0);
    for (const Found& f : found) {
        // An absolute name such as /dev/null is used as it is; "missing/out" becomes a path below
        // the test's directory, so the test never has to change its working directory.
        const std::string name = f.name[0] == '/' ? f.name : (dir.path().string() + "/" + f.name);
        static OutputFacts facts;
        // The object is static and shared by all the rows. Without this reset, a fact left by one
        // name, such as the lookup error of "loop", could decide the plan of the next wherever
        // gathering does not set it again.
        facts = OutputFacts{};
        tenvik::gather_output_facts(name.c_str(), input, -1, facts);
        EXPECT_EQ(tenvik::plan_output(facts), f.plan) << f.rule;
        // Only what the rules reached was asked: nothing was created.
        EXPECT_FALSE(tenvik_test::path_exists(dir / "new")) << f.rule;
    }
}

}  // namespace

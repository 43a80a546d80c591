// SPDX-License-Identifier: MIT
// A replaced file keeps every access rule of the old one (its attributes
// whatever their size, its bits, its owner) or the run fails with the old
// file as it was; it never steps down to writing in place for an error, and
// it breaks no lease that another program holds on the old file.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "failure_support.hpp"
#include "harness.hpp"
#include "kernel_fixtures.hpp"
#include "app/capabilities.hpp"

namespace tenvik_test {
namespace {

const Bytes data = "access rules are kept with the data\n";

struct stat stat_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info;
}

// How attribute() tells a failure: "(text)".
std::string error_text(int error) {
    std::string text = "(";
    text += std::strerror(error);
    text += ')';
    return text;
}

Bytes attribute(const fs::path& path, const std::string& name) {
    const ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) return error_text(errno);
    Bytes value(static_cast<std::size_t>(size), '\0');
    const ssize_t n = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    value.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return value;
}


// More attribute names than 4 KiB hold (45 names of a hundred bytes, as in
// the report that found it) and a value of 10 KB, on a tmpfs, which keeps
// them: a replacement carries them all, and a failed run leaves the old
// file with them, untouched.  The listing used to overflow a fixed buffer
// and send the run to writing in place, where the failure removed it.
TEST(Attributes, OfAnySizeAreCopiedAndNeverSendTheRunToWriteInPlace) {
#if !defined(TENVIK_HAVE_XATTR)
    GTEST_SKIP() << "a build without extended attributes carries over the permission bits only";
#endif
    TempDir dir;
    Tmpfs tmpfs(dir / "tmpfs");
    if (!tmpfs.error.empty()) GTEST_SKIP() << tmpfs.error;
    const fs::path out = tmpfs.at / "out";
    write_file(tmpfs.at / "in", data);
    write_file(tmpfs.at / "bad", "this is no compressed stream of tenvik's");
    std::vector<std::string> names;
    for (int i = 0; i < 45; ++i) names.push_back("user." + std::string(90, 'n') + std::to_string(i));
    const Bytes big(10000, 'v');
    const auto fill = [&] {
        write_file(out, old_content);
        for (const auto& name : names)
            ASSERT_EQ(::setxattr(out.c_str(), name.c_str(), name.data(), name.size(), 0), 0);
        ASSERT_EQ(::setxattr(out.c_str(), "user.big", big.data(), big.size(), 0), 0)
            << "this tmpfs keeps no user attributes: " << std::strerror(errno);
    };

    fill();
    const ino_t old_inode = stat_of(out).st_ino;
    const RunResult failed = run(tenvik_bin, {"d", "bad", "out"}, tmpfs.at);
    EXPECT_EQ(failed.status, 1);
    ASSERT_TRUE(path_exists(out)) << "the failed run removed the old file";
    EXPECT_EQ(read_file(out), old_content);
    EXPECT_EQ(stat_of(out).st_ino, old_inode);

    const RunResult r = run(tenvik_bin, {"c", "in", "out"}, tmpfs.at);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(stat_of(out).st_ino, old_inode) << "written in place, not replaced";
    EXPECT_TRUE(read_file(out) == coded(data));
    for (const auto& name : names) EXPECT_EQ(attribute(out, name), name);
    EXPECT_TRUE(attribute(out, "user.big") == big) << "the 10 KB value was dropped";
    EXPECT_EQ(temporaries(tmpfs.at), std::vector<std::string>{});
}

// A call that a seccomp filter denies, as a container's policy may: each
// must fail the run with the old file as it was, or, for the owner, write
// the old file in place so that it keeps its owner; none may be ignored.
struct DeniedCase {
    const char* name;
    const char* calls;  // denied, comma-separated
    int error;          // their errno
    bool owned_by_nobody = false;  // the old file is another user's
    bool user_attribute = false;   // the old file has a user.* attribute
    int status;
    const char* err;
    bool replaced_or_written;  // the old file was written (in place)
};

void PrintTo(const DeniedCase& c, std::ostream* os) { *os << c.name; }

class Denied : public ::testing::TestWithParam<DeniedCase> {};

TEST_P(Denied, CallFailsTheRunOrKeepsTheRule) {
    const DeniedCase& c = GetParam();
    std::string why;
    const std::vector<std::string> filter = denying(c.calls, c.error, why);
    if (filter.empty()) GTEST_SKIP() << why;
    if (c.owned_by_nobody && ::geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
#if !defined(TENVIK_HAVE_XATTR)
    if (c.user_attribute || std::string(c.calls).find("xattr") != std::string::npos)
        GTEST_SKIP() << "a build without extended attributes reads none";
#endif
    TempDir dir;
    write_file(dir / "in", data);
    write_file(dir / "out", old_content);
    ::chmod((dir / "out").c_str(), 0644);
    if (c.owned_by_nobody) {
        ASSERT_EQ(::chown((dir / "out").c_str(), nobody_uid, nobody_uid), 0);
    }
    if (c.user_attribute &&
        ::setxattr((dir / "out").c_str(), "user.origin", "camera", 6, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    const struct stat before = stat_of(dir / "out");
    std::vector<std::string> args = filter;
    for (const char* a : {tenvik_bin.c_str(), "c", "in", "out"}) args.push_back(a);
    const RunResult r = run(deny_calls_bin, args, dir.path());
    ASSERT_NE(r.status, 125) << r.err;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    const struct stat after = stat_of(dir / "out");
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (c.replaced_or_written) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
        EXPECT_TRUE(read_file(dir / "out") == coded(data));
    } else {
        EXPECT_EQ(read_file(dir / "out"), old_content);
    }
    if (c.user_attribute) {
        EXPECT_EQ(attribute(dir / "out", "user.origin"), "camera");
    }
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Seccomp, Denied,
    ::testing::Values(
        DeniedCase{.name = "listing_attributes", .calls = "flistxattr,listxattr", .error = EPERM,
                   .status = 1, .err = "out: Operation not permitted\n",
                   .replaced_or_written = false},
        DeniedCase{.name = "reading_an_attribute", .calls = "fgetxattr,getxattr", .error = EIO,
                   .user_attribute = true, .status = 1, .err = "out: Input/output error\n",
                   .replaced_or_written = false},
        DeniedCase{.name = "chmod", .calls = "fchmod", .error = EPERM, .status = 1,
                   .err = "out: Operation not permitted\n", .replaced_or_written = false},
        DeniedCase{.name = "chown_of_another_users_file", .calls = "fchown", .error = EPERM,
                   .owned_by_nobody = true, .status = 0, .err = "",
                   .replaced_or_written = true}),
    [](const auto& info) { return std::string(info.param.name); });

// The same faults from a file system: a FUSE one of the tests' own whose
// listing or reading of attributes fails.  A wrong input to `d` must leave
// the old file as it was, not written in place and then removed.
struct FaultyAttributesCase {
    const char* name;
    const char* faults;
};

void PrintTo(const FaultyAttributesCase& c, std::ostream* os) { *os << c.name; }

class FaultyAttributes : public ::testing::TestWithParam<FaultyAttributesCase> {};

TEST_P(FaultyAttributes, FailTheRunBeforeTheOldFileIsTouched) {
#if !defined(TENVIK_HAVE_XATTR)
    GTEST_SKIP() << "a build without extended attributes carries over the permission bits only";
#endif
    TempDir dir;
    fs::create_directory(dir / "backing");
    write_file(dir / "backing/out", old_content);
    if (::setxattr((dir / "backing/out").c_str(), "user.origin", "camera", 6, 0) != 0)
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    FaultyFs faulty(dir / "backing", dir / "mnt", GetParam().faults);
    if (!faulty.error.empty()) GTEST_SKIP() << faulty.error;
    write_file(dir / "bad", "this is no compressed stream of tenvik's");
    const RunResult r = run(tenvik_bin, {"d", "../bad", "out"}, dir / "mnt");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "out: Input/output error\n");
    ASSERT_TRUE(path_exists(dir / "backing/out")) << "the failed run removed the old file";
    EXPECT_EQ(read_file(dir / "backing/out"), old_content);
    EXPECT_EQ(temporaries(dir / "backing"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Fuse, FaultyAttributes,
    ::testing::Values(FaultyAttributesCase{.name = "listing", .faults = "listxattr"},
                      FaultyAttributesCase{.name = "reading", .faults = "getxattr"}),
    [](const auto& info) { return std::string(info.param.name); });

// A directory's default access control list lets user nobody read the new
// files made in it.  A 0640 file without a list of its own, which nobody
// could not read, must not become readable by nobody when replaced.
TEST(AccessRules, DirectoryDefaultListDoesNotWidenAReplacedFile) {
#if !defined(TENVIK_HAVE_XATTR)
    GTEST_SKIP() << "a build without extended attributes carries over the permission bits only";
#endif
    if (::geteuid() != 0) GTEST_SKIP() << "reading as another user needs root";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_exec);
    fs::create_directory(dir / "d");
    fs::permissions(dir / "d", fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    write_file(dir / "in", data);
    write_file(dir / "d/f", old_content);
    ::chmod((dir / "d/f").c_str(), 0640);
    const Bytes inherited = acl({{acl_user_obj, 7, acl_no_id},
                                 {acl_user, 4, nobody_uid},
                                 {acl_group_obj, 5, acl_no_id},
                                 {acl_mask, 5, acl_no_id},
                                 {acl_other, 5, acl_no_id}});
    if (::setxattr((dir / "d").c_str(), "system.posix_acl_default", inherited.data(),
                   inherited.size(), 0) != 0)
        GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    Options nobody;
    nobody.as_nobody = true;
    ASSERT_NE(run("/bin/cat", {"d/f"}, dir.path(), nobody).status, 0) << "nobody could read it before";

    const RunResult r = run(tenvik_bin, {"c", "in", "d/f"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(stat_of(dir / "d/f").st_mode & 07777, 0640u);
    EXPECT_EQ(attribute(dir / "d/f", "system.posix_acl_access"),
              error_text(ENODATA));
    const RunResult read_back = run("/bin/cat", {"d/f"}, dir.path(), nobody);
    EXPECT_NE(read_back.status, 0) << "the replaced file is readable by nobody";
    EXPECT_EQ(read_back.out, "");
}

// User A (4242, in group 4343) replaces, in A's own directory, a file of
// user B (4343:4343, 0660): a new file could not be given to B, so the old
// one is written in place and stays B's, as an editor keeps it.
TEST(AccessRules, AnotherUsersFileKeepsItsOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "other users need root";
    if (const std::string why = missing_program("/usr/bin/setpriv"); !why.empty())
        GTEST_SKIP() << why << " (install util-linux)";
    if (under_emulation()) GTEST_SKIP() << "setpriv would start the program outside the emulator";
    constexpr uid_t a = 4242, b = 4343;
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_exec);
    const std::string program = runnable_by_all(dir.path());
    fs::create_directory(dir / "mine");
    ASSERT_EQ(::chown((dir / "mine").c_str(), a, a), 0);
    write_file(dir / "mine/in", data);
    ASSERT_EQ(::chown((dir / "mine/in").c_str(), a, a), 0);
    write_file(dir / "mine/theirs", old_content);
    ASSERT_EQ(::chown((dir / "mine/theirs").c_str(), b, b), 0);
    ASSERT_EQ(::chmod((dir / "mine/theirs").c_str(), 0660), 0);
    const struct stat before = stat_of(dir / "mine/theirs");

    const RunResult r = run("/usr/bin/setpriv",
                            {"--reuid=4242", "--regid=4242", "--groups=4343", program, "c", "in",
                             "theirs"},
                            dir / "mine");
    EXPECT_EQ(r.status, 0) << r.err;
    const struct stat after = stat_of(dir / "mine/theirs");
    EXPECT_EQ(after.st_uid, b) << "the file was taken from its owner";
    EXPECT_EQ(after.st_gid, b);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
    EXPECT_TRUE(read_file(dir / "mine/theirs") == coded(data));
    EXPECT_EQ(temporaries(dir / "mine"), std::vector<std::string>{});
}

// The same, as the stage sees it: the directory took the new file that
// could not be given to B, so it takes the stage too, beside the file and
// not in $TMPDIR.  The stage is found through /proc while the run waits for
// the rest of its input.
TEST(AccessRules, AnotherUsersFileIsStagedBesideIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "other users need root";
    if (const std::string why = missing_program("/usr/bin/setpriv"); !why.empty())
        GTEST_SKIP() << why << " (install util-linux)";
    if (under_emulation()) GTEST_SKIP() << "setpriv would start the program outside the emulator";
    constexpr uid_t a = 4242, b = 4343;
    ::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::others_exec);
    const std::string program = runnable_by_all(dir.path());
    fs::create_directory(dir / "mine");
    ASSERT_EQ(::chown((dir / "mine").c_str(), a, a), 0);
    shared_directory(dir / "stages");
    ASSERT_EQ(::mkfifo((dir / "mine/in").c_str(), 0600), 0);
    ASSERT_EQ(::chown((dir / "mine/in").c_str(), a, a), 0);
    write_file(dir / "mine/theirs", old_content);
    ASSERT_EQ(::chown((dir / "mine/theirs").c_str(), b, b), 0);
    ASSERT_EQ(::chmod((dir / "mine/theirs").c_str(), 0660), 0);

    const Child child = start("/usr/bin/setpriv",
                              {"--reuid=4242", "--regid=4242", "--groups=4343", program, "c", "in",
                               "theirs"},
                              dir / "mine", {.env = {"TMPDIR=" + (dir / "stages").string()}});
    const int feed = ::open((dir / "mine/in").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    // Enough to be written out to the stage before the input ends.
    const Bytes input = sample(300000);
    write_all(feed, input);
    const bool staged = wait_for([&] { return stage_size(child.pid) > 0; });
    const std::string stage_dir = stage_location(child.pid);
    ::close(feed);
    const RunResult r = finish(child);

    ASSERT_TRUE(staged) << r.err;
    EXPECT_EQ(stage_dir, (dir / "mine").string()) << "the stage is not beside the file";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(read_file(dir / "mine/theirs") == coded(input));
    EXPECT_EQ(entries(dir / "stages"), std::vector<std::string>{});
}

// Another program (a file server) holds a read lease on the old file.  The
// run replaces it without opening it for writing, so the lease is neither
// broken nor in the run's way: whatever the file's mode, a program's (0755)
// as well as a document's.
TEST(AccessRules, ReadLeaseOnTheOldFileIsNoObstacle) {
    for (const mode_t mode : {0644, 0755}) {
        TempDir dir;
        fs::create_directory(dir / "tmp");
        Options own;
        own.env = {"TMPDIR=" + (dir / "tmp").string()};
        write_file(dir / "in", data);
        write_file(dir / "out", old_content);
        ASSERT_EQ(::chmod((dir / "out").c_str(), mode), 0);
        const int held = ::open((dir / "out").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        // A lease break would be told with SIGIO, whose default ends this test.
        const auto previous = ::signal(SIGIO, SIG_IGN);
        if (::fcntl(held, F_SETLEASE, F_RDLCK) != 0) {
            const int error = errno;
            ::close(held);
            ::signal(SIGIO, previous);
            GTEST_SKIP() << "no leases here: " << std::strerror(error);
        }
        const RunResult r = run(tenvik_bin, {"c", "in", "out"}, dir.path(), own);
        const int lease = ::fcntl(held, F_GETLEASE);
        ::fcntl(held, F_SETLEASE, F_UNLCK);
        ::close(held);
        ::signal(SIGIO, previous);
        EXPECT_EQ(r.status, 0) << std::oct << mode << ": " << r.err;
        EXPECT_EQ(lease, F_RDLCK) << std::oct << mode << ": the lease was broken";
        EXPECT_TRUE(read_file(dir / "out") == coded(data)) << std::oct << mode;
        EXPECT_EQ(stat_of(dir / "out").st_mode & 07777, mode);
    }
}

// A directory whose flags refuse a replacement (chattr +a, +i), which its
// user may write and enter but not read (mode 0300): its flags are read all
// the same, so an existing file is written in place from a stage in
// $TMPDIR, and in an append-only one a new name is created in place.  A
// rename there would fail with "Operation not permitted" after the data
// was written, and leave a temporary that nobody may remove.
struct FlaggedDirectoryCase {
    const char* name;
    const char* type;   // the file system
    const char* flag;   // chattr's
    const char* output;
    bool existing;
};

void PrintTo(const FlaggedDirectoryCase& c, std::ostream* os) { *os << c.name; }

class FlaggedDirectory : public ::testing::TestWithParam<FlaggedDirectoryCase> {};

TEST_P(FlaggedDirectory, ItsUserMayNotReadIsWrittenInPlace) {
    const FlaggedDirectoryCase& c = GetParam();
#if !defined(TENVIK_HAVE_STATX_ATTRIBUTES) || !defined(TENVIK_HAVE_O_PATH)
    GTEST_SKIP() << "without statx's attributes through O_PATH, a build cannot read the flags "
                    "of a directory that its user may not read";
#endif
    TempDir dir;
    LoopFs disk(dir / "disk", c.type);
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    if (const std::string why = missing_program("/usr/bin/chattr"); !why.empty())
        GTEST_SKIP() << why << " (install e2fsprogs)";
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    shared_directory(dir / "tmp");
    Options nobody;
    nobody.as_nobody = true;
    nobody.env = {"TMPDIR=" + (dir / "tmp").string()};
    const std::string tenvik = runnable_by_all(dir.path());
    write_file(disk.at / "in", data);
    ::chmod((disk.at / "in").c_str(), 0644);
    const fs::path box = disk.at / "box";
    fs::create_directory(box);
    struct stat before {};
    if (c.existing) {
        write_file(box / c.output, old_content);
        ASSERT_EQ(::chown((box / c.output).c_str(), nobody_uid, nobody_uid), 0);
        before = stat_of(box / c.output);
    }
    ASSERT_EQ(::chown(box.c_str(), nobody_uid, nobody_uid), 0);
    ASSERT_EQ(::chmod(box.c_str(), 0300), 0);
    const RunResult flagged = run("/usr/bin/chattr", {c.flag, box.string()}, "/");
    if (flagged.status != 0) GTEST_SKIP() << "chattr " << c.flag << " fails here: " << flagged.err;
    const RunResult r = run(tenvik, {"c", "../in", c.output}, box, nobody);
    const std::vector<std::string> left = temporaries(box);
    run("/usr/bin/chattr", {std::string("-") + (c.flag + 1), box.string()}, "/");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_time(r.out), report("../in", static_cast<std::int64_t>(data.size()), c.output,
                                          static_cast<std::int64_t>(coded(data).size())));
    EXPECT_TRUE(read_file(box / c.output) == coded(data));
    if (c.existing) {
        EXPECT_EQ(stat_of(box / c.output).st_ino, before.st_ino) << "not written in place";
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(temporaries(dir / "tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FlaggedDirectory,
    ::testing::Values(
        FlaggedDirectoryCase{.name = "ext4_append_only_existing", .type = "ext4", .flag = "+a",
                             .output = "out", .existing = true},
        FlaggedDirectoryCase{.name = "ext4_append_only_new", .type = "ext4", .flag = "+a",
                             .output = "new", .existing = false},
        FlaggedDirectoryCase{.name = "xfs_append_only_existing", .type = "xfs", .flag = "+a",
                             .output = "out", .existing = true},
        FlaggedDirectoryCase{.name = "xfs_append_only_new", .type = "xfs", .flag = "+a",
                             .output = "new", .existing = false},
        FlaggedDirectoryCase{.name = "ext4_immutable_existing", .type = "ext4", .flag = "+i",
                             .output = "out", .existing = true}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that is running: replaced by rename, as any file is, while the
// running process keeps the file it was started from (as install(1) and
// dpkg rely on).  Only where it must be written in place (its directory
// takes no new file from this user) does the run open it for writing, and
// then the kernel refuses with "Text file busy": the run fails, and the
// program is left as it is.
struct RunningCase {
    const char* name;
    bool in_place;         // a directory that the user may not write
    int status;
    const char* err;
    bool replaced;         // the name holds the new output
};

void PrintTo(const RunningCase& c, std::ostream* os) { *os << c.name; }

class RunningProgram : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningProgram, IsReplacedByRenameAndNeverWritten) {
    const RunningCase& c = GetParam();
    if (under_emulation()) GTEST_SKIP() << "under emulation a program is read, not executed";
    if (c.in_place && ::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    TempDir dir;
    shared_directory(dir / "tmp");
    fs::create_directory(dir / "bin");
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    Options own;
    own.env = {"TMPDIR=" + (dir / "tmp").string()};
    own.as_nobody = c.in_place;
    const std::string tenvik = c.in_place ? runnable_by_all(dir.path()) : tenvik_bin;
    write_file(dir / "in", data);
    ::chmod((dir / "in").c_str(), 0644);
    fs::copy_file("/bin/sleep", dir / "bin/program");
    ::chmod((dir / "bin/program").c_str(), 0755);
    if (c.in_place) {
        ASSERT_EQ(::chown((dir / "bin/program").c_str(), nobody_uid, nobody_uid), 0);
    }
    const Bytes program = read_file(dir / "bin/program");
    const struct stat before = stat_of(dir / "bin/program");
    const Child running = start((dir / "bin/program").string(), {"10"}, dir.path());
    // Until the program is executed its file is still an ordinary one.
    bool busy = false;
    for (int i = 0; i < 500 && !busy; ++i) {
        const int fd = ::open((dir / "bin/program").c_str(), O_WRONLY | O_CLOEXEC);
        busy = fd < 0 && errno == ETXTBSY;
        if (fd >= 0) ::close(fd);
        if (!busy) ::usleep(2000);
    }
    const RunResult r = run(tenvik, {"c", "../in", "program"}, dir / "bin", own);
    // The running process still runs from the file it was started from.
    const bool still_running = ::kill(running.pid, 0) == 0;
    ::kill(running.pid, SIGKILL);
    finish(running);
    if (!busy) GTEST_SKIP() << "this kernel lets a running program be written";
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out.empty(), c.status != 0);
    if (c.status == 0) {
        EXPECT_EQ(without_time(r.out), report("../in", static_cast<std::int64_t>(data.size()), "program",
                                              static_cast<std::int64_t>(coded(data).size())));
    }
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(still_running);
    const struct stat after = stat_of(dir / "bin/program");
    if (c.replaced) {
        EXPECT_TRUE(read_file(dir / "bin/program") == coded(data));
        EXPECT_NE(after.st_ino, before.st_ino) << "not replaced by rename";
        EXPECT_EQ(after.st_mode & 07777, 0755u);
    } else {
        EXPECT_TRUE(read_file(dir / "bin/program") == program);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(temporaries(dir / "bin"), std::vector<std::string>{});
    EXPECT_EQ(temporaries(dir / "tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RunningProgram,
    ::testing::Values(RunningCase{.name = "replaced", .in_place = false, .status = 0, .err = "",
                                  .replaced = true},
                      RunningCase{.name = "in_place_is_refused_by_the_kernel", .in_place = true,
                                  .status = 1, .err = "program: Text file busy\n", .replaced = false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tenvik_test

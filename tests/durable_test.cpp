// SPDX-License-Identifier: MIT
// A completed run's output is on the disk before the run says so: after a
// power cut the output's name holds the old file or the whole new one, and
// a write-back error fails the run with the old file kept.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure_support.hpp"
#include "harness.hpp"
#include "kernel_fixtures.hpp"
#include "app/capabilities.hpp"

namespace tenvik_test {
namespace {

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The index of the first trace line that starts with `call` and contains
// `what`, or -1.
long find_line(const std::vector<std::string>& lines, const std::string& call,
               const std::string& what) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(call + " ", 0) == 0 && lines[i].find(what) != std::string::npos)
            return static_cast<long>(i);
    return -1;
}

// The index of the first line that is `line`, or -1.
long find_exact(const std::vector<std::string>& lines, const std::string& line) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return static_cast<long>(i);
    return -1;
}

// The index of the last such line, or -1.
long find_last_line(const std::vector<std::string>& lines, const std::string& call,
                    const std::string& what) {
    for (std::size_t i = lines.size(); i-- > 0;)
        if (lines[i].rfind(call + " ", 0) == 0 && lines[i].find(what) != std::string::npos)
            return static_cast<long>(i);
    return -1;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

// The sync of a file's data: fdatasync where the build uses it, else fsync.
#if !defined(TENVIK_HAVE_FDATASYNC)
const std::string data_sync = "fsync";
#else
const std::string data_sync = "fdatasync";
#endif

// The calls that put an output on the disk, in their order, as the shim
// records them: the temporary's data before the rename that names it, the
// directory after; a file written in place before the run ends; nothing
// for a pipe or a character device, which keep nothing.
TEST(Sync, ComesBeforeTheRenameAndTheDirectoryAfterIt) {
    for (const bool existing : {true, false}) {
        TempDir dir;
        write_file(dir / "in", sample(100000));
        if (existing) write_file(dir / "out", old_content);
        Options traced;
        traced.env = {"LD_PRELOAD=" + io_faults_lib, "TENVIK_FAULT_TRACE=" + (dir / "trace").string()};
        const RunResult r = run(tenvik_bin, {"c", "in", "out"}, dir.path(), traced);
        const std::string which = existing ? "replacing" : "new";
        ASSERT_EQ(r.status, 0) << which << ": " << r.err;
        const auto lines = lines_of(dir / "trace");
        const long data = find_line(lines, data_sync, "/.out.tenvik-");
        const long closed = find_line(lines, "close", "/.out.tenvik-");
        const long renamed = find_line(lines, "renameat", " out");
        const long directory = find_exact(lines, "fsync " + dir.path().string());
        EXPECT_GE(data, 0) << which << ": the temporary was not synced\n" << joined(lines);
        EXPECT_LT(data, closed) << which << "\n" << joined(lines);
        EXPECT_LT(closed, renamed) << which << "\n" << joined(lines);
        EXPECT_LT(renamed, directory) << which << ": the directory was not synced after the rename\n"
                                      << joined(lines);
        EXPECT_TRUE(read_file(dir / "out") == coded(sample(100000))) << which;
    }
}

TEST(Sync, NothingForAPipeOrACharacterDevice) {
    TempDir dir;
    write_file(dir / "in", sample(100000));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    Bytes drained;
    std::thread reader = drain(dir / "fifo", drained);
    Options traced;
    traced.env = {"LD_PRELOAD=" + io_faults_lib, "TENVIK_FAULT_TRACE=" + (dir / "trace").string()};
    const RunResult to_fifo = run(tenvik_bin, {"c", "in", "fifo"}, dir.path(), traced);
    reader.join();
    const RunResult to_null = run(tenvik_bin, {"c", "in", "/dev/null"}, dir.path(), traced);
    EXPECT_EQ(to_fifo.status, 0) << to_fifo.err;
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    EXPECT_TRUE(drained == coded(sample(100000)));
    const auto lines = lines_of(dir / "trace");
    EXPECT_EQ(find_line(lines, "fdatasync", ""), -1) << joined(lines);
    EXPECT_EQ(find_line(lines, "fsync", ""), -1) << joined(lines);
}

// A block device keeps what is written to it: it is synced before the run
// ends, as a file is.
TEST(Sync, OfABlockDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    if (const std::string why = missing_program("/sbin/losetup"); !why.empty())
        GTEST_SKIP() << why << " (install util-linux's mount)";
    TempDir dir;
    write_file(dir / "in", sample(100000));
    {
        const int fd = ::open((dir / "image").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 20), 0);
        ::close(fd);
    }
    const RunResult attach = run("/sbin/losetup", {"--find", "--show", (dir / "image").string()}, "/");
    if (attach.status != 0) GTEST_SKIP() << "losetup cannot attach a loop device here: " << attach.err;
    const std::string device = attach.out.substr(0, attach.out.find('\n'));
    Options traced;
    traced.env = {"LD_PRELOAD=" + io_faults_lib, "TENVIK_FAULT_TRACE=" + (dir / "trace").string()};
    const RunResult r = run(tenvik_bin, {"c", "in", device}, dir.path(), traced);
    run("/sbin/losetup", {"-d", device}, "/");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(dir / "trace");
    const long synced = find_line(lines, data_sync, device);
    EXPECT_GE(synced, 0) << joined(lines);
    EXPECT_LT(synced, find_last_line(lines, "close", device)) << joined(lines);
    const Bytes packed = coded(sample(100000));
    EXPECT_TRUE(read_file(dir / "image").compare(0, packed.size(), packed) == 0);
}

// A file written in place (another user's file in a sticky directory) is
// synced after the stage is copied over it, before the run ends.
TEST(Sync, OfAFileWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root";
    TempDir dir;
    shared_directory(dir / "sticky");
    write_file(dir / "in", sample(100000));
    write_file(dir / "sticky/theirs", old_content);
    ASSERT_EQ(::chown((dir / "sticky/theirs").c_str(), nobody_uid, nobody_uid), 0);
    ::chmod((dir / "sticky/theirs").c_str(), 0666);
    struct stat before {}, after {};
    ::stat((dir / "sticky/theirs").c_str(), &before);
    Options traced;
    traced.env = {"LD_PRELOAD=" + io_faults_lib, "TENVIK_FAULT_TRACE=" + (dir / "trace").string()};
    const RunResult r = run(tenvik_bin, {"c", "in", "sticky/theirs"}, dir.path(), traced);
    if (r.status == 1 && r.err == "sticky/theirs: Permission denied\n")
        GTEST_SKIP() << "fs.protected_regular refuses even root there";
    ASSERT_EQ(r.status, 0) << r.err;
    ::stat((dir / "sticky/theirs").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
    const auto lines = lines_of(dir / "trace");
    const long synced = find_line(lines, data_sync, "/sticky/theirs");
    EXPECT_GE(synced, 0) << joined(lines);
    EXPECT_LT(synced, find_last_line(lines, "close", "/sticky/theirs")) << joined(lines);
    EXPECT_TRUE(read_file(dir / "sticky/theirs") == coded(sample(100000)));
    EXPECT_EQ(temporaries(dir / "sticky"), std::vector<std::string>{});
}

// A sync that fails (the write-back error of a full thin disk, a failing
// device) fails the run: the old file is kept, the temporary removed, and
// a new name never appears.  Injected by the shim, and by a real file
// system whose fsync fails.
struct SyncFailureCase {
    const char* name;
    bool existing;  // the output exists before the run
};

void PrintTo(const SyncFailureCase& c, std::ostream* os) { *os << c.name; }

class SyncFailure : public ::testing::TestWithParam<SyncFailureCase> {};

void expect_failed_and_kept(const RunResult& r, const fs::path& dir, const SyncFailureCase& c) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "out: Input/output error\n");
    if (c.existing)
        EXPECT_EQ(read_file(dir / "out"), old_content);
    else
        EXPECT_FALSE(path_exists(dir / "out"));
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

TEST_P(SyncFailure, FailsTheRunAndKeepsTheOldFile) {
    TempDir dir;
    write_file(dir / "in", sample(100000));
    if (GetParam().existing) write_file(dir / "out", old_content);
    Options failing;
    failing.env = {"LD_PRELOAD=" + io_faults_lib, "TENVIK_FAULT_SYNC=1"};
    expect_failed_and_kept(run(tenvik_bin, {"c", "in", "out"}, dir.path(), failing), dir.path(),
                           GetParam());
}

TEST_P(SyncFailure, OnAFileSystemWhoseSyncFails) {
    TempDir dir;
    fs::create_directory(dir / "backing");
    FaultyFs faulty(dir / "backing", dir / "mnt", "fsync");
    if (!faulty.error.empty()) GTEST_SKIP() << faulty.error;
    write_file(dir / "in", sample(100000));
    if (GetParam().existing) write_file(dir / "backing/out", old_content);
    const RunResult r = run(tenvik_bin, {"c", "../in", "out"}, dir / "mnt");
    expect_failed_and_kept(r, dir / "backing", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Outputs, SyncFailure,
                         ::testing::Values(SyncFailureCase{.name = "replaced", .existing = true},
                                           SyncFailureCase{.name = "new", .existing = false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The directory's sync fails after the rename (a file system whose
// directory fsync fails, as a failing disk's does): the new output is whole
// under its name and the old file gone, so the run fails saying that it was
// replaced (or created) but may not outlive a power cut, and removes
// nothing.
struct DirectorySyncCase {
    const char* name;
    bool existing;
    const char* err;
};

void PrintTo(const DirectorySyncCase& c, std::ostream* os) { *os << c.name; }

class DirectorySyncFailure : public ::testing::TestWithParam<DirectorySyncCase> {};

TEST_P(DirectorySyncFailure, SaysTheOutputWasReplaced) {
    const DirectorySyncCase& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "backing");
    fs::create_directory(dir / "tmp");
    FaultyFs faulty(dir / "backing", dir / "mnt", "dirsync");
    if (!faulty.error.empty()) GTEST_SKIP() << faulty.error;
    Options own;
    own.env = {"TMPDIR=" + (dir / "tmp").string()};
    write_file(dir / "in", sample(100000));
    if (c.existing) write_file(dir / "backing/out", old_content);
    const RunResult r = run(tenvik_bin, {"c", "../in", "out"}, dir / "mnt", own);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(read_file(dir / "backing/out") == coded(sample(100000)));
    EXPECT_EQ(temporaries(dir / "backing"), std::vector<std::string>{});
    EXPECT_EQ(temporaries(dir / "tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, DirectorySyncFailure,
    ::testing::Values(
        DirectorySyncCase{.name = "replaced", .existing = true,
                          .err = "out: replaced, but its directory could not be synced: "
                                 "Input/output error\n"},
        DirectorySyncCase{.name = "new", .existing = false,
                          .err = "out: created, but its directory could not be synced: "
                                 "Input/output error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A power cut after the run, once another program's fsync has committed
// the journal (and with it the rename): the name must hold the whole new
// output, never an empty file.  xfs on a loop device, stopped without
// writing its log.
TEST(PowerCut, LeavesTheWholeNewOutputUnderItsName) {
    TempDir dir;
    Xfs xfs(dir / "xfs");
    if (!xfs.error.empty()) GTEST_SKIP() << xfs.error;
    const Bytes data = sample(1 << 20);
    const Bytes packed = coded(data);
    write_file(xfs.at / "in", data);
    write_file(xfs.at / "replaced", old_content);
    ::sync();
    for (const char* output : {"replaced", "new"}) {
        const RunResult r = run(tenvik_bin, {"c", "in", output}, xfs.at);
        ASSERT_EQ(r.status, 0) << output << ": " << r.err;
    }
    // Another program's fsync forces the log, the renames in it.
    write_file(xfs.at / "other", "other");
    ASSERT_EQ(run("/usr/sbin/xfs_io", {"-c", "fsync", (xfs.at / "other").string()}, "/").status, 0);
    const std::string cut = xfs.power_cut_and_remount();
    ASSERT_EQ(cut, "");
    for (const char* output : {"replaced", "new"}) {
        ASSERT_TRUE(path_exists(xfs.at / output)) << output;
        const Bytes after = read_file(xfs.at / output);
        EXPECT_TRUE(after == packed) << output << ": " << after.size() << " bytes, not the "
                                     << packed.size() << " of the whole output";
    }
}

// A drop box: a directory that its user may write and enter but not list
// (0300, or 1733 as a shared one), whose "." cannot be opened to be synced.
// The rename is made durable all the same, by the renamed file's own sync:
// after exit 0 and a power cut with nothing else committed, the name holds
// the whole new output, on each of the journaling file systems.
struct DropBoxCase {
    const char* name;
    const char* type;  // the file system
    mode_t mode;       // the drop box's
    bool shared;       // root's, not the user's own
};

void PrintTo(const DropBoxCase& c, std::ostream* os) { *os << c.name; }

class DropBox : public ::testing::TestWithParam<DropBoxCase> {};

TEST_P(DropBox, PowerCutAfterTheRunKeepsTheWholeOutput) {
    const DropBoxCase& c = GetParam();
#if !defined(TENVIK_HAVE_O_PATH)
    GTEST_SKIP() << "a build without O_PATH opens a directory for reading, which a drop box refuses";
#endif
    TempDir dir;
    LoopFs disk(dir / "disk", c.type);
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    shared_directory(dir / "tmp");
    Options nobody;
    nobody.as_nobody = true;
    nobody.env = {"TMPDIR=" + (dir / "tmp").string()};
    const std::string tenvik = runnable_by_all(dir.path());
    const Bytes data = sample(1 << 18);
    const Bytes packed = coded(data);
    write_file(disk.at / "in", data);
    ::chmod((disk.at / "in").c_str(), 0644);
    const fs::path box = disk.at / "box";
    fs::create_directory(box);
    write_file(box / "replaced", old_content);
    const uid_t owner = c.shared ? 0 : nobody_uid;
    ASSERT_EQ(::chown(box.c_str(), owner, owner), 0);
    ASSERT_EQ(::chown((box / "replaced").c_str(), nobody_uid, nobody_uid), 0);
    ASSERT_EQ(::chmod(box.c_str(), c.mode), 0);
    ::sync();
    for (const char* output : {"replaced", "new"}) {
        const RunResult r = run(tenvik, {"c", "../in", output}, box, nobody);
        ASSERT_EQ(r.status, 0) << output << ": " << r.err;
        EXPECT_EQ(r.err, "") << output;
    }
    const std::string cut = disk.power_cut_and_remount();
    ASSERT_EQ(cut, "");
    for (const char* output : {"replaced", "new"}) {
        ASSERT_TRUE(path_exists(box / output)) << output << " is gone; left: "
                                               << ::testing::PrintToString(temporaries(box));
        const Bytes after = read_file(box / output);
        EXPECT_TRUE(after == packed) << output << ": " << after.size() << " bytes, not the "
                                     << packed.size() << " of the whole output";
    }
    EXPECT_EQ(temporaries(dir / "tmp"), std::vector<std::string>{});
}

// In a drop box the renamed file is synced after the rename, where the
// directory would be; on a file system not known to carry the name with
// the file's sync (a tmpfs stands for one here), a syncfs follows.
void expect_drop_box_syncs(const TempDir& dir, const Mounted& disk, bool known) {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    shared_directory(dir / "tmp");
    fs::copy_file(io_faults_lib, dir / "io_faults.so");
    ::chmod((dir / "io_faults.so").c_str(), 0755);
    write_file(dir / "trace", "");
    ::chmod((dir / "trace").c_str(), 0666);
    Options nobody;
    nobody.as_nobody = true;
    nobody.env = {"TMPDIR=" + (dir / "tmp").string(), "LD_PRELOAD=" + (dir / "io_faults.so").string(),
                  "TENVIK_FAULT_TRACE=" + (dir / "trace").string()};
    const std::string tenvik = runnable_by_all(dir.path());
    write_file(disk.at / "in", sample(100000));
    ::chmod((disk.at / "in").c_str(), 0644);
    const fs::path box = disk.at / "box";
    fs::create_directory(box);
    ASSERT_EQ(::chown(box.c_str(), nobody_uid, nobody_uid), 0);
    ASSERT_EQ(::chmod(box.c_str(), 0300), 0);
    const RunResult r = run(tenvik, {"c", "../in", "out"}, box, nobody);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(dir / "trace");
    const long renamed = find_line(lines, "renameat", " out");
    const long file = find_exact(lines, "fsync " + (box / "out").string());
    const long whole = find_exact(lines, "syncfs " + (box / "out").string());
    EXPECT_GE(renamed, 0) << joined(lines);
    EXPECT_GT(file, renamed) << "the file was not synced after the rename\n" << joined(lines);
    if (known) {
        EXPECT_EQ(whole, -1) << joined(lines);
    } else {
        EXPECT_GT(whole, file) << joined(lines);
    }
    EXPECT_TRUE(read_file(box / "out") == coded(sample(100000)));
}

TEST(DropBox, OnAFileSystemNotKnownToCarryTheNameSyncsItWhole) {
#if !defined(TENVIK_HAVE_O_PATH)
    GTEST_SKIP() << "a build without O_PATH opens a directory for reading, which a drop box refuses";
#endif
    TempDir dir;
    Tmpfs disk(dir / "disk");
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    expect_drop_box_syncs(dir, disk, false);
}

TEST(DropBox, OnXfsSyncsTheFileAlone) {
#if !defined(TENVIK_HAVE_O_PATH)
    GTEST_SKIP() << "a build without O_PATH opens a directory for reading, which a drop box refuses";
#endif
    TempDir dir;
    Xfs disk(dir / "disk");
    if (!disk.error.empty()) GTEST_SKIP() << disk.error;
    expect_drop_box_syncs(dir, disk, true);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, DropBox,
    ::testing::Values(
        DropBoxCase{.name = "xfs_0300", .type = "xfs", .mode = 0300, .shared = false},
        DropBoxCase{.name = "xfs_1733", .type = "xfs", .mode = 01733, .shared = true},
        DropBoxCase{.name = "ext4_0300", .type = "ext4", .mode = 0300, .shared = false},
        DropBoxCase{.name = "ext4_1733", .type = "ext4", .mode = 01733, .shared = true},
        DropBoxCase{.name = "btrfs_0300", .type = "btrfs", .mode = 0300, .shared = false},
        DropBoxCase{.name = "btrfs_1733", .type = "btrfs", .mode = 01733, .shared = true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tenvik_test

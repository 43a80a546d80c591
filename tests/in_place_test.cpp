// SPDX-License-Identifier: MIT
// Writing a file in place, against real kernels: the old file changes only
// once its stage surely holds the whole result; without a stage or a lock
// there is no writing in place; and a copy that fails anyway keeps the
// stage and says where it is.  The output is always "shut/out", a file that
// the user nobody may write in a directory that nobody may not, the case
// that sends a run to write in place.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure_support.hpp"
#include "harness.hpp"
#include "kernel_fixtures.hpp"
#include "app/capabilities.hpp"

namespace tenvik_test {
namespace {

const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec;

// "out" in `shut`, holding `content`, which nobody may write but not the
// directory around it.
void shut_in(const fs::path& shut, const Bytes& content) {
    fs::create_directories(shut);
    fs::permissions(shut, fs::perms::all);
    write_file(shut / "out", content);
    fs::permissions(shut / "out", fs::perms::owner_read | fs::perms::owner_write |
                                      fs::perms::group_read | fs::perms::group_write |
                                      fs::perms::others_read | fs::perms::others_write);
    fs::permissions(shut, everyone);
}

// A directory that nobody may write: the stages of the runs.
fs::path stage_directory(const fs::path& at) {
    fs::create_directories(at);
    fs::permissions(at, fs::perms::all);
    return at;
}

// `err` with "{stage}" replaced by `stage`.
std::string with_stage(std::string err, const std::string& stage) {
    if (const auto at = err.find("{stage}"); at != std::string::npos) err.replace(at, 7, stage);
    return err;
}

// What the old file holds after the run.
enum class Left {
    old_file,    // as it was: nothing of it changed
    new_result,  // the run completed
    emptied,     // the copy failed part way: emptied, the whole result kept in the stage
};

struct InPlaceFault {
    const char* name;
    // The faults of the tests' FUSE file system (faulty_fs.c), which holds
    // the output, or with `stages_on_fuse` the stages' directory; null for
    // none, all on the local disk.
    const char* fs_faults = nullptr;
    bool stages_on_fuse = false;
    const char* denied = nullptr;  // calls that a seccomp filter denies, with `denied_error`
    int denied_error = 0;
    int status;
    std::string err;  // "{stage}" stands for the path of the stage kept
    Left left;
};

void PrintTo(const InPlaceFault& c, std::ostream* os) { *os << c.name; }

class InPlaceFaults : public ::testing::TestWithParam<InPlaceFault> {};

// Each fault that used to empty the old file, mix it, or leave it holding
// neither the old nor the new content, and each that must not fail the run
// at all.
TEST_P(InPlaceFaults, KeepTheOldFileOrTheWholeResult) {
    const InPlaceFault& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "the user nobody needs root";
    std::string why;
    std::vector<std::string> launcher;
    if (c.denied != nullptr && (launcher = denying(c.denied, c.denied_error, why)).empty())
        GTEST_SKIP() << why;
    if (!launcher.empty() && under_emulation())
        GTEST_SKIP() << "the launcher would start the program outside the emulator";
#if !defined(TENVIK_HAVE_FALLOCATE_KEEP_SIZE)
    if (c.denied != nullptr && std::string(c.denied) == "fallocate")
        GTEST_SKIP() << "this build reserves no room";
#endif
    TempDir dir;
    fs::permissions(dir.path(), everyone);
    const std::string program = runnable_by_all(dir.path());
    const Bytes data = sample(300000);
    const Bytes packed = coded(data);
    write_file(dir / "in", data);
    fs::permissions(dir / "in", fs::perms::owner_read | fs::perms::others_read);

    // Where the output and the stages are, seen from the run (`cwd`, `out`,
    // `stages`) and from the test (`shut`, `stages_seen`): a FUSE file
    // system's files are looked at in its backing directory.
    fs::path cwd = dir.path(), shut = dir / "shut", stages = dir / "stages", stages_seen = stages;
    std::string in = "in";
    std::optional<FaultyFs> faulty;
    if (c.fs_faults != nullptr) {
        fs::create_directory(dir / "backing");
        fs::permissions(dir / "backing", fs::perms::all);
        if (c.stages_on_fuse) {
            stages = dir / "mnt/stages";
            stages_seen = dir / "backing/stages";
        } else {
            cwd = dir / "mnt";
            shut = dir / "backing/shut";
            in = "../in";
        }
    }
    shut_in(shut, old_content);
    stage_directory(stages_seen);
    if (c.fs_faults != nullptr) {
        faulty.emplace(dir / "backing", dir / "mnt", c.fs_faults);
        if (!faulty->error.empty()) GTEST_SKIP() << faulty->error;
    }
    Options nobody{.env = {"TMPDIR=" + stages.string()}, .as_nobody = true};
    RunResult r;
    if (launcher.empty()) {
        r = run(program, {"c", in, "shut/out"}, cwd, nobody);
    } else {
        const fs::path copy = dir / "deny_calls";
        fs::copy_file(deny_calls_bin, copy);
        fs::permissions(copy, everyone);
        std::vector<std::string> args = launcher;
        args.insert(args.end(), {program, "c", in, "shut/out"});
        r = run(copy.string(), args, cwd, nobody);
    }
    const auto kept = temporaries(stages_seen);
    const Bytes after = read_file(shut / "out");
    faulty.reset();
    fs::permissions(shut, fs::perms::all);  // so that the directory can go

    ASSERT_NE(r.status, 125) << r.err;
    EXPECT_EQ(r.status, c.status);
    switch (c.left) {
    case Left::old_file:
        EXPECT_EQ(after, old_content);
        EXPECT_EQ(kept, std::vector<std::string>{}) << "a stage left behind";
        EXPECT_EQ(r.err, c.err);
        break;
    case Left::new_result:
        EXPECT_TRUE(after == packed) << after.size() << " bytes";
        EXPECT_EQ(kept, std::vector<std::string>{}) << "a stage left behind";
        EXPECT_EQ(r.err, c.err);
        break;
    case Left::emptied:
        EXPECT_EQ(after, "");
        ASSERT_EQ(kept.size(), 1u) << r.err;
        EXPECT_EQ(r.err, with_stage(c.err, stages.string() + "/" + kept[0]));
        EXPECT_TRUE(read_file(stages_seen / kept[0]) == packed) << "the stage is not whole";
        EXPECT_EQ(fs::status(stages_seen / kept[0]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << "the stage is not private";
        break;
    }
    if (c.status == 0) {
        EXPECT_EQ(without_time(r.out),
                  report(in, 300000, "shut/out", static_cast<std::int64_t>(packed.size())));
    }
}

const std::string kept_in = "; its new content is whole in {stage}\n";

INSTANTIATE_TEST_SUITE_P(
    RealKernels, InPlaceFaults,
    ::testing::Values(
        // A quota that the stage's file system reports only at the sync and
        // the close, its writes past it dropped, as NFS does: the stage is
        // not whole, and the old file must not be written from it.
        InPlaceFault{.name = "late_quota_on_the_stage", .fs_faults = "quota", .stages_on_fuse = true,
                     .status = 1, .err = "shut/out: Disk quota exceeded\n", .left = Left::old_file},
        // ... and one that loses the writes past it without a word: the
        // stage is shorter than what the run wrote into it.
        InPlaceFault{.name = "stage_shorter_than_written", .fs_faults = "lose",
                     .stages_on_fuse = true, .status = 1, .err = "shut/out: Input/output error\n",
                     .left = Left::old_file},
        // The old file's write-back fails at its sync, or at its close,
        // after the copy: the stage is kept, under a name, and told.
        InPlaceFault{.name = "sync_of_the_old_file_fails", .fs_faults = "fsync", .status = 1,
                     .err = "shut/out: Input/output error" + kept_in, .left = Left::emptied},
        InPlaceFault{.name = "close_of_the_old_file_fails", .fs_faults = "flush", .status = 1,
                     .err = "shut/out: Input/output error" + kept_in, .left = Left::emptied},
        // Where the unnamed stage cannot be linked to a name, it is copied
        // to a named one.
        InPlaceFault{.name = "sync_fails_and_no_link_can_be_made", .fs_faults = "fsync",
                     .denied = "linkat", .denied_error = EPERM, .status = 1,
                     .err = "shut/out: Input/output error" + kept_in, .left = Left::emptied},
        // No lock, no writing in place: two runs would mix their streams.
        InPlaceFault{.name = "no_locks_on_the_file_system", .fs_faults = "flock", .status = 1,
                     .err = "shut/out: No locks available\n", .left = Left::old_file},
        InPlaceFault{.name = "locks_not_supported", .denied = "flock", .denied_error = EOPNOTSUPP,
                     .status = 1, .err = "shut/out: Operation not supported\n",
                     .left = Left::old_file},
        // The stage's own sync fails: nothing of the old file changes.
        InPlaceFault{.name = "sync_of_the_stage_fails", .denied = "fdatasync,fsync",
                     .denied_error = EIO, .status = 1, .err = "shut/out: Input/output error\n",
                     .left = Left::old_file},
        // No room for the new content where the old file is: said before it
        // is touched.  A file system that cannot reserve room is no failure.
        InPlaceFault{.name = "no_room_reserved", .denied = "fallocate", .denied_error = ENOSPC,
                     .status = 1, .err = "shut/out: No space left on device\n",
                     .left = Left::old_file},
        InPlaceFault{.name = "room_cannot_be_reserved", .denied = "fallocate",
                     .denied_error = EOPNOTSUPP, .status = 0, .err = "",
                     .left = Left::new_result}),
    [](const auto& info) { return std::string(info.param.name); });

// A real full file system under the old file: a tmpfs with room for the
// old content but not for the new.  The room is found missing before the
// old file is touched, and the stage elsewhere is removed.  Without a way
// to reserve room (the portable build), the copy fails part way instead:
// the old file is emptied and the stage kept, and the message says where.
TEST(InPlace, NoRoomForTheResultKeepsTheOldFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "the user nobody needs root";
    TempDir dir;
    fs::permissions(dir.path(), everyone);
    const std::string program = runnable_by_all(dir.path());
    Tmpfs small(dir / "full", "size=128k,mode=0755");
    if (!small.error.empty()) GTEST_SKIP() << small.error;
    Bytes noise(1 << 20, '\0');
    std::uint32_t s = 5;
    for (auto& c : noise) c = static_cast<char>((s = s * 1664525u + 1013904223u) >> 24);
    write_file(dir / "in", noise);
    fs::permissions(dir / "in", fs::perms::owner_read | fs::perms::others_read);
    write_file(dir / "full/out", old_content);
    ASSERT_EQ(::chown((dir / "full/out").c_str(), nobody_uid, nobody_uid), 0);
    const fs::path stages = stage_directory(dir / "stages");
    const RunResult r = run(program, {"c", "../in", "out"}, dir / "full",
                            {.env = {"TMPDIR=" + stages.string()}, .as_nobody = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(temporaries(dir / "full"), std::vector<std::string>{});
#if !defined(TENVIK_HAVE_FALLOCATE_KEEP_SIZE)
    const auto kept = temporaries(stages);
    ASSERT_EQ(kept.size(), 1u) << r.err;
    EXPECT_EQ(r.err, "out: No space left on device; its new content is whole in " +
                         (stages / kept[0]).string() + "\n");
    EXPECT_TRUE(read_file(stages / kept[0]) == coded(noise));
    EXPECT_EQ(read_file(dir / "full/out"), "");
#else
    EXPECT_EQ(r.err, "out: No space left on device\n");
    EXPECT_EQ(read_file(dir / "full/out"), old_content);
    EXPECT_EQ(entries(stages), std::vector<std::string>{});
#endif
}

// Where the stage goes when $TMPDIR cannot take it: /tmp, then /var/tmp,
// and nowhere else.  The run sees the test's own directories as /tmp and
// /var/tmp, in a mount namespace of its own.
struct StagePlace {
    const char* name;
    const char* tmpdir;  // $TMPDIR
    bool tmp_usable;     // whether nobody may write the run's /tmp
    bool var_tmp_usable;
    const char* mode;    // "c" (the input compresses) or "d" (it is no compressed file)
    int status;
    std::string err;
    bool written;  // the old file holds the result
};

void PrintTo(const StagePlace& c, std::ostream* os) { *os << c.name; }

class StagePlaces : public ::testing::TestWithParam<StagePlace> {};

TEST_P(StagePlaces, AreTriedInTurnAndNoneMeansNoWrite) {
    const StagePlace& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
    for (const char* tool : {"/usr/bin/unshare", "/usr/bin/setpriv", "/bin/mount"})
        if (const std::string why = missing_program(tool); !why.empty())
            GTEST_SKIP() << why << " (install util-linux and mount)";
    if (under_emulation()) GTEST_SKIP() << "setpriv would start the program outside the emulator";
    // A chroot whose root is no mount point has no propagation to make
    // private, and so takes no mount namespace of this kind.
    if (const RunResult probe =
            run("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/true"}, "/");
        probe.status != 0)
        GTEST_SKIP() << "no private mount namespace here: " << probe.err;
    TempDir dir;
    fs::permissions(dir.path(), everyone);
    runnable_by_all(dir.path());
    const Bytes data = sample(100000);
    write_file(dir / "in", std::string(c.mode) == "c" ? data : Bytes("not compressed"));
    fs::permissions(dir / "in", fs::perms::owner_read | fs::perms::others_read);
    shut_in(dir / "shut", old_content);
    for (const auto& [name, usable] : {std::pair{"tmp", c.tmp_usable}, {"var_tmp", c.var_tmp_usable}}) {
        fs::create_directory(dir / name);
        fs::permissions(dir / name, usable ? fs::perms::all | fs::perms::sticky_bit : everyone);
    }
    // Relative to the test's directory once in it: its path may lie under
    // the /tmp that the first mount covers.
    const std::string script =
        "cd \"$1\" && mount --bind tmp /tmp && mount --bind var_tmp /var/tmp && "
        "exec setpriv --reuid=65534 --regid=65534 --clear-groups env TMPDIR=\"$2\" ./tenvik " +
        std::string(c.mode) + " in shut/out";
    const RunResult r = run("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh",
                                                 "-c", script, "sh", dir.path().string(), c.tmpdir},
                            dir.path());
    const Bytes after = read_file(dir / "shut/out");
    fs::permissions(dir / "shut", fs::perms::all);

    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.written)
        EXPECT_TRUE(after == coded(data)) << after.size() << " bytes";
    else
        EXPECT_EQ(after, old_content);
    for (const char* place : {"tmp", "var_tmp"})
        EXPECT_EQ(entries(dir / place), std::vector<std::string>{}) << place;
}

const std::string not_compressed =
    "in: compressed stream ends before the end of the file: other bytes follow it, or it is "
    "damaged, or this is not a compressed file\n";

INSTANTIATE_TEST_SUITE_P(
    MountNamespace, StagePlaces,
    ::testing::Values(
        StagePlace{.name = "tmpdir_missing_tmp_taken", .tmpdir = "./gone", .tmp_usable = true,
                   .var_tmp_usable = false, .mode = "c", .status = 0, .err = "", .written = true},
        // A wrong input to d fails the run: the old file is kept whole.
        StagePlace{.name = "tmpdir_missing_and_a_wrong_input", .tmpdir = "./gone",
                   .tmp_usable = true, .var_tmp_usable = true, .mode = "d", .status = 1,
                   .err = not_compressed, .written = false},
        StagePlace{.name = "tmp_not_writable_var_tmp_taken", .tmpdir = "./gone",
                   .tmp_usable = false, .var_tmp_usable = true, .mode = "c", .status = 0,
                   .err = "", .written = true},
        StagePlace{.name = "nowhere", .tmpdir = "./gone", .tmp_usable = false,
                   .var_tmp_usable = false, .mode = "c", .status = 1,
                   .err = "shut/out: cannot stage a file written in place: Permission denied\n",
                   .written = false},
        StagePlace{.name = "nowhere_and_no_tmpdir", .tmpdir = "", .tmp_usable = false,
                   .var_tmp_usable = false, .mode = "c", .status = 1,
                   .err = "shut/out: cannot stage a file written in place: Permission denied\n",
                   .written = false}),
    [](const auto& info) { return std::string(info.param.name); });

// A run killed while it writes its stage: where the system has unnamed
// files, the stage has no name that anyone could see in the shared $TMPDIR
// while the run lasts, and nothing remains after SIGKILL.  Where the stage's
// file system refuses them (the tests' FUSE file system), the stage is a
// named, private one, which a caught signal removes.
struct KilledStage {
    const char* name;
    bool stages_on_fuse;
    int signal;
};

void PrintTo(const KilledStage& c, std::ostream* os) { *os << c.name; }

class KilledWhileStaging : public ::testing::TestWithParam<KilledStage> {};

TEST_P(KilledWhileStaging, LeavesNoStageAndTheOldFile) {
    const KilledStage& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "the user nobody needs root";
#if !defined(TENVIK_HAVE_O_TMPFILE)
    if (!c.stages_on_fuse) GTEST_SKIP() << "this build makes no unnamed files (no O_TMPFILE)";
#endif
    ::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    fs::permissions(dir.path(), everyone);
    const std::string program = runnable_by_all(dir.path());
    shut_in(dir / "shut", old_content);
    fs::path stages = dir / "stages", stages_seen = stages;
    std::optional<FaultyFs> faulty;
    if (c.stages_on_fuse) {
        stages_seen = stage_directory(dir / "backing/stages");
        fs::permissions(dir / "backing", everyone);
        stages = dir / "mnt/stages";
        faulty.emplace(dir / "backing", dir / "mnt", "");
        if (!faulty->error.empty()) GTEST_SKIP() << faulty->error;
    } else {
        stage_directory(stages);
    }
    ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0666), 0);
    ::chmod((dir / "in").c_str(), 0666);
    Options nobody{.env = {"TMPDIR=" + stages.string()}, .as_nobody = true,
                   .limits = {{RLIMIT_CORE, 0}}};
    const Child child = start(program, {"c", "in", "shut/out"}, dir.path(), nobody);
    const int feed = ::open((dir / "in").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    write_all(feed, sample(300000));
    ASSERT_TRUE(wait_for([&] { return stage_size(child.pid) > 0; }));
    // Every name, not only the stages' own: a stage of another name counts.
    const auto shown = entries(stages_seen);
    const auto beside = entries(dir / "shut");
    fs::perms mode = fs::perms::none;
    if (shown.size() == 1) mode = fs::status(stages_seen / shown[0]).permissions() & fs::perms::all;
    ::kill(child.pid, c.signal);
    const RunResult r = finish(child);
    ::close(feed);
    // A file that a FUSE file system's program still holds open when it is
    // removed lives on under a name of the library's own until its release,
    // which comes after the run's death: that one is given the time.
    wait_for([&] { return entries(stages_seen).empty(); });
    const auto left = entries(stages_seen);
    faulty.reset();
    fs::permissions(dir / "shut", fs::perms::all);

    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(read_file(dir / "shut/out"), old_content);
    EXPECT_EQ(beside, std::vector<std::string>{"out"});
    if (c.stages_on_fuse) {
        ASSERT_EQ(shown.size(), 1u) << "no named stage where unnamed ones are refused";
        EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write) << "the stage is not private";
        EXPECT_EQ(left, std::vector<std::string>{}) << "the caught signal left the stage";
    } else {
        EXPECT_EQ(shown, std::vector<std::string>{}) << "the stage has a name for all to see";
        EXPECT_EQ(left, std::vector<std::string>{}) << "the killed run left its stage";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stages, KilledWhileStaging,
    ::testing::Values(KilledStage{.name = "unnamed_sigkill", .stages_on_fuse = false, .signal = SIGKILL},
                      KilledStage{.name = "unnamed_sigterm", .stages_on_fuse = false, .signal = SIGTERM},
                      KilledStage{.name = "named_where_refused_sigterm", .stages_on_fuse = true,
                                  .signal = SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

// A signal that comes while the stage is copied over the old file waits
// for the copy, which is bounded, to end: the run then dies of it with the
// old file holding the whole new content, never half of it.  The old file
// is on the tests' FUSE file system, whose writes are slow, so that the
// signal surely comes during the copy.
TEST(InPlace, SignalDuringTheCopyWaitsForItsEnd) {
    if (::geteuid() != 0) GTEST_SKIP() << "the user nobody needs root";
    TempDir dir;
    fs::permissions(dir.path(), everyone);
    const std::string program = runnable_by_all(dir.path());
    const Bytes data = sample(600000);
    const Bytes packed = coded(data);
    write_file(dir / "in", data);
    fs::permissions(dir / "in", fs::perms::owner_read | fs::perms::others_read);
    fs::create_directory(dir / "backing");
    fs::permissions(dir / "backing", everyone);
    shut_in(dir / "backing/shut", old_content);
    const fs::path stages = stage_directory(dir / "stages");
    FaultyFs faulty(dir / "backing", dir / "mnt", "slow");
    if (!faulty.error.empty()) GTEST_SKIP() << faulty.error;
    const Child child = start(program, {"c", "../in", "shut/out"}, dir / "mnt",
                              {.env = {"TMPDIR=" + stages.string()}, .as_nobody = true});
    const bool copying = wait_for([&] { return read_file(dir / "backing/shut/out") != old_content; });
    ::kill(child.pid, SIGTERM);
    const RunResult r = finish(child);
    const Bytes after = read_file(dir / "backing/shut/out");
    fs::permissions(dir / "backing/shut", fs::perms::all);

    ASSERT_TRUE(copying) << "the copy never began: " << r.err;
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(after == packed) << after.size() << " of " << packed.size() << " bytes";
    EXPECT_EQ(entries(stages), std::vector<std::string>{});
}

}  // namespace
}  // namespace tenvik_test

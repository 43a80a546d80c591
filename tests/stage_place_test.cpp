// SPDX-License-Identifier: MIT
// Where the stage of a file written in place lands, in process: beside the
// output where it may, else in $TMPDIR, /tmp and /var/tmp in turn, else
// nowhere.  Each row runs make_stage() in a child of its own, which sees
// directories of the test as /tmp and /var/tmp (a mount namespace) and runs
// as the user nobody, so that "may not write here" is real.  The stage is
// found by the descriptor that make_stage() hands back, through /proc, and
// what is left afterwards by every entry of every place, whatever its name.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/output_guard.hpp"
#include "app/stage.hpp"
#include "failure_support.hpp"
#include "harness.hpp"

namespace {

namespace fs = std::filesystem;
using tenvik_test::TempDir;

// Where a row expects the stage.
enum class Place { beside, tmpdir, tmp, var_tmp, nowhere };

struct StageRow {
    const char* name;
    tenvik::Stage where;      // as the plan says
    bool beside_writable;     // whether nobody may make files beside the output
    const char* tmpdir;       // $TMPDIR, relative to the test's directory; null: unset
    bool tmpdir_writable;     // when it names the test's "stages" directory
    bool tmp_writable;        // the child's /tmp
    bool var_tmp_writable;    // the child's /var/tmp
    Place place;
    int error = 0;            // Place::nowhere: make_stage()'s errno
};

void PrintTo(const StageRow& row, std::ostream* os) { *os << row.name; }

// What the child found, sent back whole through a pipe.
struct Found {
    int error = -1;
    char stage[PATH_MAX] = {};      // /proc/self/fd/N of the stage, as the child sees it
    char stage_dir[PATH_MAX] = {};  // out.stage_dir, "(null)" beside the output
    unsigned mode = 0;              // the stage's permissions
    bool dir_open = false;          // out.dir after make_stage()
};

// In the child: the mounts and the user of the row, then make_stage().
// Never returns; reports through `report`.
[[noreturn]] void stage_in_child(const StageRow& row, const fs::path& dir, int report) {
    static Found found;
    static tenvik::InPlaceOutput out;
    auto give_up = [&](int step) {
        found.error = -100 - step;
        (void)!::write(report, &found, sizeof found);
        ::_exit(1);
    };
    if (::chdir(dir.c_str()) != 0) give_up(0);
    out.name = "shut/out";
    std::strcpy(out.at.base, "out");
    // Relative sources: the test's directory may itself lie under the
    // /tmp that the first mount covers.
    if (::unshare(CLONE_NEWNS) != 0) give_up(2);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) give_up(3);
    if (::mount("tmp", "/tmp", nullptr, MS_BIND, nullptr) != 0) give_up(4);
    if (::mount("var_tmp", "/var/tmp", nullptr, MS_BIND, nullptr) != 0) give_up(5);
    // Opened in the new namespace, as the program opens it: a descriptor
    // from the old one has no path under a chroot's root, and /proc would
    // name the stage beside it by the path outside.
    out.at.dir.reset(::open("shut", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!out.at.dir.valid()) give_up(1);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0)
        give_up(6);
    if (row.tmpdir != nullptr)
        ::setenv("TMPDIR", row.tmpdir, 1);
    else
        ::unsetenv("TMPDIR");
    tenvik::UniqueFd stage;
    found.error = tenvik::make_stage(out, row.where, stage);
    found.dir_open = out.at.dir.valid();
    if (found.error == 0) {
        const std::string own = "/proc/self/fd/" + std::to_string(stage.get());
        const ssize_t n = ::readlink(own.c_str(), found.stage, sizeof found.stage - 1);
        if (n < 0) give_up(7);
        struct stat info {};
        if (::fstat(stage.get(), &info) != 0) give_up(8);
        found.mode = info.st_mode & 07777;
        std::snprintf(found.stage_dir, sizeof found.stage_dir, "%s",
                      out.stage_dir != nullptr ? out.stage_dir : "(null)");
    }
    // A failed run's removal: a named stage goes, an unnamed one with its
    // descriptor.
    tenvik::remove_incomplete_output();
    stage.reset();
    (void)!::write(report, &found, sizeof found);
    ::_exit(0);
}

// The directory part of a /proc link to a file, named or not ("#123 (deleted)").
std::string directory_of(const std::string& link) {
    const auto slash = link.rfind('/');
    return slash == std::string::npos ? std::string() : link.substr(0, slash == 0 ? 1 : slash);
}

class WhereAStageLands : public ::testing::TestWithParam<StageRow> {};

TEST_P(WhereAStageLands, LandWhereTheRulesSay) {
    const StageRow& row = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace and the user nobody need root";
    TempDir dir;
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    const auto shared = fs::perms::all | fs::perms::sticky_bit;
    fs::permissions(dir.path(), everyone);
    for (const auto& [name, writable] :
         {std::pair{"shut", row.beside_writable}, {"stages", row.tmpdir_writable},
          {"tmp", row.tmp_writable}, {"var_tmp", row.var_tmp_writable}}) {
        fs::create_directory(dir / name);
        fs::permissions(dir / name, writable ? shared : everyone);
    }
    tenvik_test::write_file(dir / "shut/out", tenvik_test::Bytes("old"));

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(pipe_fds[0]);
        stage_in_child(row, dir.path(), pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    Found found;
    const ssize_t got = ::read(pipe_fds[0], &found, sizeof found);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof found)) << "the child said nothing";
    if (found.error == -102 || found.error == -103 || found.error == -104 || found.error == -105)
        GTEST_SKIP() << "no mount namespace here (step " << -100 - found.error << ")";
    ASSERT_GT(found.error, -100) << "the child failed at step " << -100 - found.error;

    if (row.place == Place::nowhere) {
        EXPECT_EQ(found.error, row.error) << std::strerror(found.error);
        EXPECT_FALSE(found.dir_open) << "the directory is left open with no stage in it";
    } else {
        ASSERT_EQ(found.error, 0) << std::strerror(found.error);
        EXPECT_TRUE(found.dir_open) << "the stage's directory is not held";
        const std::string expected_dir = row.place == Place::beside   ? (dir / "shut").string()
                                         : row.place == Place::tmpdir ? (dir / "stages").string()
                                         : row.place == Place::tmp    ? std::string("/tmp")
                                                                      : std::string("/var/tmp");
        EXPECT_EQ(directory_of(found.stage), expected_dir) << found.stage;
        const std::string expected_name = row.place == Place::beside   ? "(null)"
                                          : row.place == Place::tmpdir ? row.tmpdir
                                          : row.place == Place::tmp    ? "/tmp"
                                                                       : "/var/tmp";
        EXPECT_EQ(std::string(found.stage_dir), expected_name) << "as the kept stage's path names it";
        EXPECT_EQ(found.mode, 0600u) << "the stage is not private";
    }
    // Nothing of the stage is left anywhere, under any name.
    EXPECT_EQ(tenvik_test::entries(dir / "shut"), std::vector<std::string>{"out"});
    for (const char* place : {"stages", "tmp", "var_tmp"})
        EXPECT_EQ(tenvik_test::entries(dir / place), std::vector<std::string>{}) << place;
}

using tenvik::Stage;

INSTANTIATE_TEST_SUITE_P(
    InProcess, WhereAStageLands,
    ::testing::Values(
        StageRow{.name = "beside_where_the_directory_takes_it", .where = Stage::beside,
                 .beside_writable = true, .tmpdir = "./stages", .tmpdir_writable = true,
                 .tmp_writable = true, .var_tmp_writable = true, .place = Place::beside},
        StageRow{.name = "tmpdir_where_the_directory_refuses_it", .where = Stage::beside,
                 .beside_writable = false, .tmpdir = "./stages", .tmpdir_writable = true,
                 .tmp_writable = true, .var_tmp_writable = true, .place = Place::tmpdir},
        StageRow{.name = "tmpdir_when_the_plan_says_elsewhere", .where = Stage::elsewhere,
                 .beside_writable = true, .tmpdir = "./stages", .tmpdir_writable = true,
                 .tmp_writable = true, .var_tmp_writable = true, .place = Place::tmpdir},
        StageRow{.name = "tmp_when_tmpdir_is_missing", .where = Stage::elsewhere,
                 .beside_writable = true, .tmpdir = "./gone", .tmpdir_writable = true,
                 .tmp_writable = true, .var_tmp_writable = true, .place = Place::tmp},
        StageRow{.name = "tmp_when_tmpdir_may_not_be_written", .where = Stage::beside,
                 .beside_writable = false, .tmpdir = "./stages", .tmpdir_writable = false,
                 .tmp_writable = true, .var_tmp_writable = true, .place = Place::tmp},
        StageRow{.name = "tmp_when_tmpdir_is_a_file", .where = Stage::elsewhere,
                 .beside_writable = true, .tmpdir = "./shut/out", .tmpdir_writable = true,
                 .tmp_writable = true, .var_tmp_writable = true, .place = Place::tmp},
        StageRow{.name = "tmp_when_tmpdir_is_empty", .where = Stage::elsewhere,
                 .beside_writable = true, .tmpdir = "", .tmpdir_writable = true,
                 .tmp_writable = true, .var_tmp_writable = true, .place = Place::tmp},
        StageRow{.name = "tmp_when_tmpdir_is_unset", .where = Stage::elsewhere,
                 .beside_writable = true, .tmpdir = nullptr, .tmpdir_writable = true,
                 .tmp_writable = true, .var_tmp_writable = true, .place = Place::tmp},
        StageRow{.name = "var_tmp_when_tmp_may_not_be_written", .where = Stage::elsewhere,
                 .beside_writable = true, .tmpdir = "./gone", .tmpdir_writable = true,
                 .tmp_writable = false, .var_tmp_writable = true, .place = Place::var_tmp},
        StageRow{.name = "nowhere_when_no_place_takes_it", .where = Stage::beside,
                 .beside_writable = false, .tmpdir = "./stages", .tmpdir_writable = false,
                 .tmp_writable = false, .var_tmp_writable = false, .place = Place::nowhere,
                 .error = EACCES}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

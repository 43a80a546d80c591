// SPDX-License-Identifier: MIT
// Outputs in a directory that other users may write, such as /tmp: the
// temporary file cannot be bypassed, nor turned against its user, by a link
// or a FIFO that someone else planted at the output's name.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "failure_support.hpp"
#include "harness.hpp"

namespace tenvik_test {
namespace {

using namespace std::chrono_literals;

// Links and FIFOs planted at the output's name in a sticky directory that
// anyone may write, such as /tmp, where the kernel leaves them alone unless
// fs.protected_symlinks and fs.protected_fifos are on (they are off by
// default).  The program keeps those rules itself: another user's link is
// not followed and another user's FIFO is not written, unless it belongs to
// the directory's owner; the user's own are used as always.
enum class Plant { link_to_file, dangling_link, fifo };

struct PlantCase {
    const char* name;
    bool as_nobody;     // the run's user: nobody, or root
    unsigned planter;   // who owns the link or the FIFO
    Plant what;
    bool refused;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

class SharedDirectory : public ::testing::TestWithParam<PlantCase> {};

TEST_P(SharedDirectory, PlantedLinksAndFifos) {
    const PlantCase& c = GetParam();
    if (::geteuid() != 0) GTEST_SKIP() << "planting files of other users needs root";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);
    const std::string program = runnable_copy(dir);
    write_file(dir / "in", sample(5000));
    const Bytes packed = coded("c", sample(5000));
    shared_directory(dir / "tmp");
    write_file(dir / "victim", old_content);
    fs::permissions(dir / "victim", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                        ~fs::perms::others_exec);
    const fs::path out = dir / "tmp/out";
    if (c.what == Plant::fifo) {
        ASSERT_EQ(::mkfifo(out.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(out.c_str(), 0666), 0);
    } else {
        fs::create_symlink(c.what == Plant::link_to_file ? dir / "victim" : dir / "new", out);
    }
    ASSERT_EQ(::lchown(out.c_str(), c.planter, c.planter), 0);

    Bytes drained;
    std::thread drainer;
    if (c.what == Plant::fifo) drainer = drain(out, drained);
    Options options;
    options.as_nobody = c.as_nobody;
    const RunResult r = run(program, {"c", "in", "tmp/out"}, dir.path(), options);
    if (drainer.joinable()) {
        if (c.refused) ::close(::open(out.c_str(), O_WRONLY));  // let the reader go
        drainer.join();
    }

    if (c.refused) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tmp/out: Permission denied\n");
        EXPECT_EQ(drained, "");
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.what == Plant::fifo) {
            EXPECT_TRUE(drained == packed);
        }
    }
    const bool written = !c.refused && c.what == Plant::link_to_file;
    EXPECT_TRUE(read_file(dir / "victim") == (written ? packed : old_content));
    EXPECT_FALSE(path_exists(dir / "new"));
    if (c.what != Plant::fifo) {
        EXPECT_TRUE(fs::is_symlink(out));
    }
    EXPECT_EQ(temporaries(dir.path(), "victim"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Sticky, SharedDirectory,
    ::testing::Values(
        PlantCase{.name = "root_and_anothers_link", .as_nobody = false, .planter = other_uid,
         .what = Plant::link_to_file, .refused = true},
        PlantCase{.name = "root_and_anothers_dangling_link", .as_nobody = false,
         .planter = other_uid, .what = Plant::dangling_link, .refused = true},
        PlantCase{.name = "root_and_anothers_fifo", .as_nobody = false, .planter = other_uid,
         .what = Plant::fifo, .refused = true},
        PlantCase{.name = "user_and_anothers_link", .as_nobody = true, .planter = other_uid,
         .what = Plant::link_to_file, .refused = true},
        PlantCase{.name = "user_and_anothers_fifo", .as_nobody = true, .planter = other_uid,
         .what = Plant::fifo, .refused = true},
        PlantCase{.name = "root_and_own_link", .as_nobody = false, .planter = 0,
         .what = Plant::link_to_file, .refused = false},
        PlantCase{.name = "root_and_own_fifo", .as_nobody = false, .planter = 0,
         .what = Plant::fifo, .refused = false},
        PlantCase{.name = "user_and_own_link", .as_nobody = true, .planter = nobody_uid,
         .what = Plant::link_to_file, .refused = false},
        PlantCase{.name = "user_and_directory_owners_link", .as_nobody = true, .planter = 0,
         .what = Plant::link_to_file, .refused = false},
        PlantCase{.name = "user_and_directory_owners_fifo", .as_nobody = true, .planter = 0,
         .what = Plant::fifo, .refused = false}),
    [](const auto& info) { return std::string(info.param.name); });

// A file and a FIFO swapped at the output's name by another party, over and
// over: whatever the run meets, no open waits with the signals held, so
// SIGTERM always ends it.
TEST(SharedDirectory, SwappedFifoNeverHoldsOffSigterm) {
    if (under_emulation()) GTEST_SKIP() << "under emulation the program's exec cannot be told from the emulator's";
    if (::geteuid() != 0) GTEST_SKIP() << "planting files of other users needs root";
    TempDir dir;
    write_file(dir / "in", sample(5000));
    shared_directory(dir / "tmp");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const fs::path out = dir / "tmp/out", file = dir / "tmp/file", fifo = dir / "tmp/fifo";
        for (unsigned i = 0; !stop; ++i) {
            if (i % 2 == 0) {
                write_file(file, old_content);
                ::chown(file.c_str(), other_uid, other_uid);
                ::rename(file.c_str(), out.c_str());
            } else if (::mkfifo(fifo.c_str(), 0666) == 0) {
                ::rename(fifo.c_str(), out.c_str());
            }
        }
    });
    for (int round = 0; round < 40; ++round) {
        const Child child = start(tenvik_bin, {"c", "in", "tmp/out"}, dir.path());
        // Signalled only once it is tenvik: before its exec the child is
        // still the harness's, setting up its output files.
        const fs::path exe = "/proc/" + std::to_string(child.pid) + "/exe";
        wait_for([&] {
            std::error_code ignored;
            return fs::read_symlink(exe, ignored) == fs::path(tenvik_bin);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + round % 5));
        ::kill(child.pid, SIGTERM);
        const bool ended = ends_within(child, 5s);
        if (!ended) ::kill(child.pid, SIGKILL);
        finish(child);
        EXPECT_TRUE(ended) << "round " << round << ": SIGTERM was held off";
        if (!ended) break;
    }
    stop = true;
    swapper.join();
}

}  // namespace
}  // namespace tenvik_test

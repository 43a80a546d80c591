// SPDX-License-Identifier: MIT
// What a run does to an existing output: replacing it whole, or, where no
// new file may take its place, writing it in place from a stage; keeping
// its access rules; refusing the input's own device; and two runs at one
// output at once.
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
#include "app/capabilities.hpp"

namespace tenvik_test {
namespace {

using namespace std::chrono_literals;

// Where the directory takes no new file but the file itself may be written,
// the output is written in place, as before, from a stage in $TMPDIR: a run
// that fails while coding leaves the old file as it was.  A run whose copy
// of the stage over the old file fails (here its close, also through a
// link) empties the old file, which is neither old nor new by then, and
// keeps the stage, under a name, and says where it is.
TEST(InPlace, WhereTheDirectoryTakesNoNewFile) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);  // let nobody in
    write_file(dir / "in", sample(300000));
    const Bytes packed = coded("c", sample(300000));
    fs::create_directory(dir / "shut");
    fs::create_directory(dir / "stages");
    fs::permissions(dir / "stages", fs::perms::all);
    fs::create_symlink("shut/real", dir / "link");
    // The build tree may lie where nobody may not go; copies here can be used.
    const std::string program = (dir / "tenvik").string();
    const std::string faults = (dir / "io_faults.so").string();
    fs::copy_file(tenvik_bin, program);
    fs::copy_file(io_faults_lib, faults);
    const auto everyone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(program, everyone);
    fs::permissions(faults, everyone);
    const auto fill = [&] {
        fs::permissions(dir / "shut", fs::perms::all);
        write_file(dir / "shut/real", old_content);
        fs::permissions(dir / "shut/real", fs::perms::owner_read | fs::perms::owner_write |
                                                fs::perms::group_read | fs::perms::group_write |
                                                fs::perms::others_read | fs::perms::others_write);
        fs::permissions(dir / "shut", everyone & ~fs::perms::owner_write);
    };
    const std::string stages = (dir / "stages").string();
    Options nobody;
    nobody.as_nobody = true;
    nobody.env = {"TMPDIR=" + stages};
    Options failing = nobody;

    fill();
    struct stat before {}, after {};
    ASSERT_EQ(::stat((dir / "shut/real").c_str(), &before), 0);
    RunResult r = run(program, {"c", "in", "shut/real"}, dir.path(), nobody);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(without_time(r.out), report("in", 300000, "shut/real", static_cast<long>(packed.size())));
    EXPECT_TRUE(read_file(dir / "shut/real") == packed);
    ASSERT_EQ(::stat((dir / "shut/real").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";

    fill();
    failing.env.push_back("LD_PRELOAD=" + faults);
    failing.env.push_back("TENVIK_FAULT_WRITE_AFTER=70000");
    r = run(program, {"c", "in", "shut/real"}, dir.path(), failing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "shut/real: No space left on device\n");
    EXPECT_EQ(read_file(dir / "shut/real"), old_content);
    EXPECT_EQ(entries(dir / "stages"), std::vector<std::string>{});

    fill();
    failing.env = nobody.env;
    failing.env.push_back("LD_PRELOAD=" + faults);
    failing.env.push_back("TENVIK_FAULT_CLOSE=1");
    r = run(program, {"c", "in", "link"}, dir.path(), failing);
    const auto kept = temporaries(dir / "stages", "real");
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(kept.size(), 1u) << r.err;
    EXPECT_EQ(r.err, "link: Input/output error; its new content is whole in " + stages + "/" +
                         kept[0] + "\n");
    EXPECT_TRUE(read_file(dir / "stages" / kept[0]) == packed);
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_EQ(read_file(dir / "shut/real"), "");
    fs::permissions(dir / "shut", fs::perms::all);  // so that the directory can go
}

// Two runs writing one output at once: each writes a whole result of its
// own, and the output ends up as exactly one of them, not a mix of both.
TEST(Concurrent, TwoRunsToOneOutputLeaveOneWholeResult) {
    ::signal(SIGPIPE, SIG_IGN);
    TempDir dir;
    const Bytes first = sample(1 << 20, 1), second = sample(1 << 20, 2);
    const Bytes first_packed = coded("c", first), second_packed = coded("c", second);
    ASSERT_EQ(::mkfifo((dir / "in1").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "in2").c_str(), 0600), 0);
    const Child a = start(tenvik_bin, {"c", "in1", "out"}, dir.path());
    const Child b = start(tenvik_bin, {"c", "in2", "out"}, dir.path());
    const int feed_a = ::open((dir / "in1").c_str(), O_WRONLY);
    const int feed_b = ::open((dir / "in2").c_str(), O_WRONLY);
    ASSERT_GE(feed_a, 0);
    ASSERT_GE(feed_b, 0);
    // Half of the first, the whole second, the rest of the first: the two
    // runs surely overlap in what they write.
    const std::size_t half = first.size() / 2;
    write_all(feed_a, first.substr(0, half));
    ASSERT_TRUE(wait_for([&] { return output_position(a.pid) > 0; }));
    write_all(feed_b, second);
    ::close(feed_b);
    const RunResult rb = finish(b);
    write_all(feed_a, first.substr(half));
    ::close(feed_a);
    const RunResult ra = finish(a);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    const Bytes out = read_file(dir / "out");
    EXPECT_TRUE(out == first_packed || out == second_packed)
        << "a mix of both runs (" << out.size() << " bytes)";
    EXPECT_EQ(temporaries(dir.path(), "out"), std::vector<std::string>{});
}

// The same block device as input and output, under its own name or under
// another device node: refused before anything is written, like the same
// file.  A loop device needs root and a kernel that offers them.
TEST(BlockDevice, SameDeviceIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "attaching a loop device needs root";
    std::string losetup;
    for (const char* p : {"/usr/sbin/losetup", "/sbin/losetup"})
        if (fs::exists(p)) losetup = p;
    if (losetup.empty()) GTEST_SKIP() << "losetup not found (install util-linux's mount)";
    TempDir dir;
    Bytes noise(1 << 20, '\0');
    std::uint32_t s = 3;
    for (auto& c : noise) c = static_cast<char>((s = s * 1664525u + 1013904223u) >> 24);
    write_file(dir / "image", noise);
    const RunResult attach = run(losetup, {"--find", "--show", (dir / "image").string()}, dir.path());
    if (attach.status != 0) GTEST_SKIP() << "losetup cannot attach a loop device here: " << attach.err;
    const std::string device = attach.out.substr(0, attach.out.find('\n'));

    struct stat info {};
    ASSERT_EQ(::stat(device.c_str(), &info), 0);
    const bool alias = ::mknod((dir / "alias").c_str(), S_IFBLK | 0600, info.st_rdev) == 0;
    const RunResult same = run(tenvik_bin, {"c", device, device}, dir.path());
    const RunResult other = alias ? run(tenvik_bin, {"d", device, "alias"}, dir.path()) : RunResult{};
    // The loop device is the image file itself: writing it would overwrite
    // the input being read.  (The portable build cannot ask a loop device
    // for its file.)
#if defined(TENVIK_HAVE_LOOP_STATUS)
    const RunResult backed = run(tenvik_bin, {"c", "image", device}, dir.path());
#endif
    const Bytes after = read_file(device);
    run(losetup, {"-d", device}, dir.path());

    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(same.err, device + ": Input and output are the same file\n");
    if (alias) {
        EXPECT_EQ(other.status, 1);
        EXPECT_EQ(other.err, "alias: Input and output are the same file\n");
    }
#if defined(TENVIK_HAVE_LOOP_STATUS)
    EXPECT_EQ(backed.status, 1);
    EXPECT_EQ(backed.out, "");
    EXPECT_EQ(backed.err, device + ": Input and output are the same file\n");
#endif
    EXPECT_TRUE(after == noise) << "the device's content changed";
    EXPECT_TRUE(read_file(dir / "image") == noise) << "the input changed";
}

// An append-only directory takes a new file but lets none be renamed over
// another or removed: the output is written in place there, new or old,
// from a stage elsewhere, so that a failed run leaves it as it was.
TEST(NoTemporary, AppendOnlyDirectoryIsWrittenInPlace) {
#if !defined(TENVIK_HAVE_STATX_ATTRIBUTES) && !defined(TENVIK_HAVE_FS_IOC_GETFLAGS)
    GTEST_SKIP() << "this build cannot read a directory's flags";
#endif
    if (::geteuid() != 0) GTEST_SKIP() << "chattr +a needs root";
    TempDir dir;
    fs::create_directory(dir / "log");
    write_file(dir / "log/out", old_content);
    if (run("/usr/bin/chattr", {"+a", (dir / "log").string()}, dir.path()).status != 0)
        GTEST_SKIP() << "this file system has no append-only directories";
    write_file(dir / "in", sample(200000));
    const Bytes packed = coded("c", sample(200000));
    fs::create_directory(dir / "stages");
    const Options own_stages{.env = {"TMPDIR=" + (dir / "stages").string()}};
    struct stat before {}, after {};
    ::stat((dir / "log/out").c_str(), &before);
    const RunResult old_file = run(tenvik_bin, {"c", "in", "log/out"}, dir.path(), own_stages);
    ::stat((dir / "log/out").c_str(), &after);
    const RunResult new_file = run(tenvik_bin, {"c", "in", "log/new"}, dir.path(), own_stages);
    Options failing = own_stages;
    failing.env.push_back(preload());
    failing.env.push_back("TENVIK_FAULT_WRITE_AFTER=70000");
    const RunResult failed = run(tenvik_bin, {"c", "in", "log/out"}, dir.path(), failing);
    const Bytes failed_left = read_file(dir / "log/out");
    const auto temps = temporaries(dir / "log", "out");
    run("/usr/bin/chattr", {"-a", (dir / "log").string()}, dir.path());

    EXPECT_EQ(old_file.status, 0) << old_file.err;
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written in place";
    EXPECT_EQ(new_file.status, 0) << new_file.err;
    EXPECT_TRUE(read_file(dir / "log/new") == packed);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "log/out: No space left on device\n");
    EXPECT_TRUE(failed_left == packed) << "the first run's result was not kept";
    EXPECT_EQ(temps, std::vector<std::string>{});
    EXPECT_EQ(entries(dir / "stages"), std::vector<std::string>{});
}

// Replacing keeps who may read and write: the old file's access control
// list and its other attributes go to the new file, before any data does.
TEST(Replace, KeepsTheAccessControlListAndAttributes) {
#if !defined(TENVIK_HAVE_XATTR)
    GTEST_SKIP() << "a build without extended attributes carries over the permission bits only";
#endif
    TempDir dir;
    write_file(dir / "in", sample(10000));
    write_file(dir / "out", old_content);
    ::chmod((dir / "out").c_str(), 0660);
    // user::rw-, user:4242:rw-, group::---, mask::rw-, other::---.
    const Bytes acl = tenvik_test::acl({{acl_user_obj, 6, acl_no_id},
                                        {acl_user, 6, other_uid},
                                        {acl_group_obj, 0, acl_no_id},
                                        {acl_mask, 6, acl_no_id},
                                        {acl_other, 0, acl_no_id}});
    if (::setxattr((dir / "out").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
        GTEST_SKIP() << "no access control lists here: " << std::strerror(errno);
    const bool user_attributes = ::setxattr((dir / "out").c_str(), "user.origin", "camera", 6, 0) == 0;
    struct stat before {}, after {};
    ::stat((dir / "out").c_str(), &before);

    const RunResult r = run(tenvik_bin, {"c", "in", "out"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    ::stat((dir / "out").c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    Bytes copied(256, '\0');
    const ssize_t n = ::getxattr((dir / "out").c_str(), "system.posix_acl_access", copied.data(),
                                 copied.size());
    ASSERT_GT(n, 0) << "the access control list was dropped";
    copied.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(to_hex(copied), to_hex(acl));
    if (user_attributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr((dir / "out").c_str(), "user.origin", value, sizeof value), 6);
        EXPECT_STREQ(value, "camera");
    }
    EXPECT_TRUE(read_file(dir / "out") == coded("c", sample(10000)));
}

// Two runs writing one file in place take turns: the second waits for the
// first to finish, then writes its own whole result; it never empties or
// mixes into what the first is writing, which goes to its stage until it
// is whole.
TEST(InPlace, SecondRunWaitsForTheFirst) {
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::all);  // let nobody in
    const std::string program = runnable_copy(dir);
    fs::create_directory(dir / "shut");
    write_file(dir / "shut/real", old_content);
    fs::permissions(dir / "shut/real", fs::perms::all & ~fs::perms::owner_exec &
                                           ~fs::perms::group_exec & ~fs::perms::others_exec);
    fs::permissions(dir / "shut", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    const Bytes first = sample(400000, 11), second = sample(300000, 12);
    write_file(dir / "b.in", second);
    ASSERT_EQ(::mkfifo((dir / "a.in").c_str(), 0666), 0);
    ::chmod((dir / "a.in").c_str(), 0666);
    fs::create_directory(dir / "stages");
    fs::permissions(dir / "stages", fs::perms::all);
    Options nobody;
    nobody.as_nobody = true;
    nobody.env = {"TMPDIR=" + (dir / "stages").string()};

    const Child a = start(program, {"c", "a.in", "shut/real"}, dir.path(), nobody);
    const int feed = ::open((dir / "a.in").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    write_all(feed, first.substr(0, 300000));  // enough for some output to be written
    ASSERT_TRUE(wait_for([&] { return stage_size(a.pid) > 0; }));
    const Child b = start(program, {"c", "b.in", "shut/real"}, dir.path(), nobody);
    const bool b_waited = !ends_within(b, 500ms);
    const Bytes meanwhile = read_file(dir / "shut/real");
    write_all(feed, first.substr(300000));
    ::close(feed);
    const RunResult ra = finish(a);
    const RunResult rb = finish(b);
    fs::permissions(dir / "shut", fs::perms::all);  // so that the directory can go

    EXPECT_TRUE(b_waited) << "the second run did not wait";
    EXPECT_EQ(meanwhile, old_content) << "the old file was touched before a run had succeeded";
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    EXPECT_TRUE(read_file(dir / "shut/real") == coded("c", second));
}

// A long name is shortened for its temporary file at a character boundary,
// so that the temporary's name is as valid UTF-8 as the final name.
bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

TEST(Replace, LongNameIsCutBetweenCharacters) {
    TempDir dir;
    std::string name = "a";
    while (name.size() + 2 <= 255) name += "\xC3\xA9";  // é, two bytes each
    ASSERT_EQ(name.size(), 255u);
    ASSERT_EQ(::mkfifo((dir / "in").c_str(), 0600), 0);
    const Child child = start(tenvik_bin, {"c", "in", name}, dir.path());
    const int feed = ::open((dir / "in").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    std::vector<std::string> temps;
    ASSERT_TRUE(wait_for([&] {
        temps.clear();
        for (const auto& entry : fs::directory_iterator(dir.path()))
            if (entry.path().filename().string().find(".tenvik-") != std::string::npos)
                temps.push_back(entry.path().filename().string());
        return !temps.empty();
    }));
    write_all(feed, sample(1000));
    ::close(feed);
    const RunResult r = finish(child);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_TRUE(valid_utf8(temps[0])) << to_hex(temps[0]);
    EXPECT_LE(temps[0].size(), 255u);
    EXPECT_TRUE(read_file(dir / name) == coded("c", sample(1000)));
}

}  // namespace
}  // namespace tenvik_test

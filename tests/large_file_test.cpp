// SPDX-License-Identifier: MIT
// Counts past 4 GiB must be exact: a 32-bit count anywhere would wrap.
//
// A sparse file of zeros costs no disk and reads fast; it still has to be
// coded byte by byte, so this test takes minutes and is labelled slow
// (`ctest -LE slow` leaves it out).  Both directions run at once, each on
// its own core: the compressing run writes into a named pipe that the
// restoring run reads, so the test takes as long as the slower of the two
// instead of both together, and the compressed stream never touches the
// disk.  The counts are the programs' own, of real runs over real files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.hpp"

namespace tenvik_test {
namespace {

// The output count of a report line "in (n bytes) -> out (m bytes) in t s.".
std::int64_t output_count(const std::string& report) {
    const std::size_t arrow = report.find(" -> ");
    const std::size_t open = report.find(" (", arrow);
    if (arrow == std::string::npos || open == std::string::npos) return -1;
    return std::stoll(report.substr(open + 2));
}

TEST(LargeFile, CountsPastFourGibibytes) {
    // 64-bit on every system: where long has 32 bits, (4L << 30) is 0 and
    // the test would code 1000 bytes.
    constexpr std::int64_t size = (std::int64_t{4} << 30) + 1000;
    static_assert(size > std::int64_t{1} << 32);
    // The sparse file's size goes through off_t, which must hold it too.
    static_assert(sizeof(off_t) >= sizeof(std::int64_t), "build without large-file support");
    TempDir dir;
    write_file(dir / "big", "");
    ASSERT_EQ(::truncate((dir / "big").c_str(), size), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    const Child restoring = start(tenvik_bin, {"d", "pipe", "/dev/null"}, dir.path());
    const Child compressing = start(tenvik_bin, {"c", "big", "pipe"}, dir.path());
    const RunResult unpacked = finish(restoring);
    // Should the restoring run have ended without opening the pipe, the
    // compressing run would wait for a reader for ever: give it one that
    // closes at once, so that it fails instead.  If it has gone through the
    // pipe already, this changes nothing.
    const int unblock = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    if (unblock >= 0) ::close(unblock);
    const RunResult packed = finish(compressing);

    ASSERT_EQ(packed.status, 0) << packed.err;
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    const std::int64_t packed_size = output_count(packed.out);
    ASSERT_GT(packed_size, 0) << packed.out;
    // The compressing run's output count is the restoring run's input
    // count, and the restored count is the size: both past 2^32.
    EXPECT_EQ(without_time(packed.out), report("big", size, "pipe", packed_size));
    EXPECT_EQ(without_time(unpacked.out), report("pipe", packed_size, "/dev/null", size));
}

}  // namespace
}  // namespace tenvik_test

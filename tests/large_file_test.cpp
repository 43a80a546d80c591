// Counts past 4 GiB must be exact: a 32-bit count anywhere would wrap.
//
// A sparse file of zeros costs no disk and reads fast; it still has to be
// coded byte by byte, so this test takes minutes and is labelled slow
// (`ctest -LE slow` leaves it out).
#include <gtest/gtest.h>

#include <unistd.h>

#include "harness.hpp"

namespace tenvik_test {
namespace {

TEST(LargeFile, CountsPastFourGibibytes) {
    constexpr long size = (4L << 30) + 1000;
    TempDir dir;
    write_file(dir / "big", "");
    ASSERT_EQ(::truncate((dir / "big").c_str(), size), 0);

    const RunResult packed = run(tenvik_bin, {"c", "big", "big.tv"}, dir.path());
    ASSERT_EQ(packed.status, 0) << packed.err;
    const long packed_size = static_cast<long>(fs::file_size(dir / "big.tv"));
    EXPECT_EQ(without_time(packed.out), report("big", size, "big.tv", packed_size));

    const RunResult unpacked = run(tenvik_bin, {"d", "big.tv", "/dev/null"}, dir.path());
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    EXPECT_EQ(without_time(unpacked.out), report("big.tv", packed_size, "/dev/null", size));
}

}  // namespace
}  // namespace tenvik_test

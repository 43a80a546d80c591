// SPDX-License-Identifier: MIT
// The report line's format: counts as plain decimals, the time with exactly
// two decimals and never in exponent notation, names untouched.
#include <gtest/gtest.h>

#include "app/run_report.hpp"

namespace {

TEST(ReportLine, ElapsedTimes) {
    struct Case {
        long ms;
        const char* shown;
    };
    const Case cases[] = {{0, "0.00"},    {4, "0.00"},      {6, "0.01"},
                          {994, "0.99"},  {996, "1.00"},    {1234, "1.23"},
                          {61000, "61.00"}, {123456789, "123456.79"}};
    for (const Case& c : cases) {
        // The marks are large, as readings of a clock that has run for days are.
        const long start = 987654321;
        EXPECT_EQ(tenvik::report_line("a", 1, "b", 2, start, start + c.ms),
                  std::string("a (1 bytes) -> b (2 bytes) in ") + c.shown + " s.\n")
            << c.ms;
    }
}

TEST(ReportLine, CountsAndNames) {
    EXPECT_EQ(tenvik::report_line("my file.txt", 0, "../out dir/x", 5000000000, 0, 0),
              "my file.txt (0 bytes) -> ../out dir/x (5000000000 bytes) in 0.00 s.\n");
    EXPECT_EQ(tenvik::report_line("", -1, "%s %d", 1, 0, 0),
              " (-1 bytes) -> %s %d (1 bytes) in 0.00 s.\n");
}

}  // namespace

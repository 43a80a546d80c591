// SPDX-License-Identifier: MIT
// The report line's format: counts as plain decimals, the time with exactly
// two decimals and never in exponent notation, names untouched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "app/run_report.hpp"

namespace {

// The clock and its marks are 64-bit whatever long is: a 32-bit count of
// milliseconds runs out after 24.8 days.
static_assert(std::is_same_v<decltype(tenvik::run_clock_ms()), std::int64_t>);

TEST(ReportLine, ElapsedTimes) {
    struct Case {
        std::int64_t ms;
        const char* shown;
    };
    const Case cases[] = {{0, "0.00"},    {4, "0.00"},      {6, "0.01"},
                          {994, "0.99"},  {996, "1.00"},    {1234, "1.23"},
                          {61000, "61.00"}, {123456789, "123456.79"}};
    for (const Case& c : cases) {
        // The marks are large, as readings of a clock that has run for days
        // are, the second past the 24.8 days that 31 bits hold.
        for (const std::int64_t start : {std::int64_t{987654321}, std::int64_t{2147483000}}) {
            EXPECT_EQ(tenvik::report_line("a", 1, "b", 2, start, start + c.ms),
                      std::string("a (1 bytes) -> b (2 bytes) in ") + c.shown + " s.\n")
                << c.ms << " from " << start;
        }
    }
}

TEST(ReportLine, CountsAndNames) {
    EXPECT_EQ(tenvik::report_line("my file.txt", 0, "../out dir/x", 5000000000, 0, 0),
              "my file.txt (0 bytes) -> ../out dir/x (5000000000 bytes) in 0.00 s.\n");
    EXPECT_EQ(tenvik::report_line("", -1, "%s %d", 1, 0, 0),
              " (-1 bytes) -> %s %d (1 bytes) in 0.00 s.\n");
    // Either side of every width a count could be cut to.
    EXPECT_EQ(tenvik::report_line("a", 2147483648, "b", 4294967296, 0, 0),
              "a (2147483648 bytes) -> b (4294967296 bytes) in 0.00 s.\n");
    EXPECT_EQ(tenvik::report_line("a", INT64_MAX, "b", INT64_MIN, 0, 0),
              "a (9223372036854775807 bytes) -> b (-9223372036854775808 bytes) in 0.00 s.\n");
}

TEST(ReportLine, PrintedAsFormatted) {
    // print_report writes the very line that report_line builds.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    tenvik::print_report(file, "in", 5000000000, "out", 3, 2147483000, 2147484234);
    std::rewind(file);
    char text[128] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, n), "in (5000000000 bytes) -> out (3 bytes) in 1.23 s.\n");
}

}  // namespace

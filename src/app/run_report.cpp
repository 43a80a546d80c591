// SPDX-License-Identifier: MIT
#include "run_report.hpp"

#include <cinttypes>
#include <cstdio>
#include <ctime>

namespace tenvik {

namespace {
// The counts are printed whole from 64-bit integers, whatever the width of
// long: a 32-bit long would wrap them past 2 GiB.  Where long has 64 bits the
// line is the same, byte for byte, as with %ld.
constexpr char report_format[] =
    "%s (%" PRId64 " bytes) -> %s (%" PRId64 " bytes) in %1.2f s.\n";
constexpr double ms_per_second = 1000.0;

double elapsed_seconds(std::int64_t start_ms, std::int64_t end_ms) {
    return (static_cast<double>(end_ms) - static_cast<double>(start_ms)) / ms_per_second;
}
}  // namespace

std::int64_t run_clock_ms() {
    // A monotonic clock: a wall clock stepped by NTP mid-run would report
    // nonsense, and processor time would leave out waiting for the disk.
    // Kept in 64 bits: in a 32-bit long the milliseconds of a clock that has
    // run for 25 days (an uptime, on most systems) no longer fit.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 +
           static_cast<std::int64_t>(now.tv_nsec / 1000000);
}

std::string report_line(const char* input_name, std::int64_t input_count,
                        const char* output_name, std::int64_t output_count,
                        std::int64_t start_ms, std::int64_t end_ms) {
    const double seconds = elapsed_seconds(start_ms, end_ms);
    const auto format = [&](char* buffer, std::size_t size) {
        return std::snprintf(buffer, size, report_format, input_name, input_count,
                             output_name, output_count, seconds);
    };
    std::string line(static_cast<std::size_t>(format(nullptr, 0)), '\0');
    format(line.data(), line.size() + 1);
    return line;
}

void print_report(std::FILE* to, const char* input_name, std::int64_t input_count,
                  const char* output_name, std::int64_t output_count,
                  std::int64_t start_ms, std::int64_t end_ms) {
    // Straight from the format, with no string of its own: a run that has
    // completed must not fail for want of memory to say so.
    std::fprintf(to, report_format, input_name, input_count, output_name, output_count,
                 elapsed_seconds(start_ms, end_ms));
}

}  // namespace tenvik

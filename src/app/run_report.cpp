#include "run_report.hpp"

#include <cstdio>
#include <ctime>

namespace tenvik {

long run_clock_ms() {
    // A monotonic clock: a wall clock stepped by NTP mid-run would report
    // nonsense, and processor time would leave out waiting for the disk.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + static_cast<long>(now.tv_nsec / 1000000);
}

void print_report(const char* input_name, std::int64_t input_count, const char* output_name,
                  std::int64_t output_count, long start_ms, long end_ms) {
    const double seconds = (static_cast<double>(end_ms) - static_cast<double>(start_ms)) / 1000.0;
    std::printf("%s (%ld bytes) -> %s (%ld bytes) in %1.2f s.\n", input_name,
                static_cast<long>(input_count), output_name, static_cast<long>(output_count),
                seconds);
}

}  // namespace tenvik

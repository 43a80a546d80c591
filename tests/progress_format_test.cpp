// SPDX-License-Identifier: MIT
// The text of the progress line, checked without a terminal.
#include <cstdio>
#include <cstring>

#include "app/progress.hpp"

namespace {

int failures = 0;

void expect(const char* want, std::int64_t done, std::int64_t total, bool reading,
            double seconds, std::size_t width = 80) {
    char line[160];
    const std::size_t n = tenvik::format_progress(line, sizeof line, done, total, reading,
                                                  seconds, width);
    if (std::strcmp(line, want) != 0 || n != std::strlen(want)) {
        std::printf("FAIL: got \"%s\" (%zu), want \"%s\"\n", line, n, want);
        ++failures;
    }
}

}  // namespace

int main() {
    expect("tenvik: 25% 16.0 of 64.0 MB, 16.0 MB/s, 3 s left", 16000000, 64000000, true, 1.0);
    expect("tenvik: 0% 0.0 of 64.0 MB", 0, 64000000, true, 1.0);
    // The decoder reads a little past the end of its input.
    expect("tenvik: 100% 1.0 of 1.0 MB, 1.0 MB/s, 0 s left", 1000003, 1000000, true, 1.0);
    expect("tenvik: 1% 10.0 of 1000.0 MB, 10.0 MB/s, 1 min 39 s left", 10000000, 1000000000,
           true, 1.0);
    expect("tenvik: 0% 1.0 of 10000.0 MB, 1.0 MB/s, 2 h 46 min left", 1000000, 10000000000,
           true, 1.0);
    // Past 4 GiB, where a 32-bit count or product would have wrapped.
    expect("tenvik: 83% 5000.0 of 6000.0 MB, 50.0 MB/s, 20 s left", 5000000000, 6000000000,
           true, 100.0);
    // A run that has all but stalled: the time left is bounded, not garbage.
    expect("tenvik: 0% 0.0 of 8000.0 MB, 0.0 MB/s, 100000 h 00 min left", 1, 8000000000, true,
           1.0);
    // Sizes not known: a pipe read, or only the output to go by.
    expect("tenvik: 5.0 MB read, 2.5 MB/s", 5000000, -1, true, 2.0);
    expect("tenvik: 5.0 MB written, 2.5 MB/s", 5000000, 64000000, false, 2.0);
    expect("tenvik: 0.0 MB read", 0, 0, true, 2.0);
    // Never as wide as the terminal, so the line cannot wrap.
    expect("tenvik: 25% 16", 16000000, 64000000, true, 1.0, 15);
    expect("t", 16000000, 64000000, true, 1.0, 1);
    if (failures == 0) std::printf("all progress line formats as expected\n");
    return failures == 0 ? 0 : 1;
}

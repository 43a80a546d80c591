// SPDX-License-Identifier: MIT
// The one line a completed run prints, and the clock behind its time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tenvik {

// Real time in whole milliseconds from a fixed origin; never goes backwards.
// 64-bit on every system, as are the marks that the functions below take.
std::int64_t run_clock_ms();

// "in (N bytes) -> out (M bytes) in S.SS s.\n", the time from the two marks.
std::string report_line(const char* input_name, std::int64_t input_count,
                        const char* output_name, std::int64_t output_count,
                        std::int64_t start_ms, std::int64_t end_ms);

// Prints report_line on `to`: standard output, or standard error when
// standard output is the output itself.  Allocates nothing.
void print_report(std::FILE* to, const char* input_name, std::int64_t input_count,
                  const char* output_name, std::int64_t output_count,
                  std::int64_t start_ms, std::int64_t end_ms);

}  // namespace tenvik

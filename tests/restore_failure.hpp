// SPDX-License-Identifier: MIT
// What a restore says when its input was not exactly one whole stream.
#pragma once

#include <string>

namespace tenvik_test {

enum class Verdict { whole, past_end, before_end };

// The one line on standard error of a restore that failed for that reason
// ("" for a whole stream, which restores with status 0 and its report).
inline std::string restore_failure(const std::string& input_name, Verdict verdict) {
    switch (verdict) {
    case Verdict::whole:
        return "";
    case Verdict::past_end:
        return input_name +
               ": compressed stream is truncated or damaged, or this is not a compressed file "
               "(decoding ran past its end)\n";
    case Verdict::before_end:
        return input_name +
               ": compressed stream ends before the end of the file: other bytes follow it, or "
               "it is damaged, or this is not a compressed file\n";
    }
    return "?";
}

}  // namespace tenvik_test

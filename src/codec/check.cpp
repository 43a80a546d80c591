// SPDX-License-Identifier: MIT
#include "check.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tenvik {

void check_failed(const char* expression, const char* file, unsigned line, const char* function) {
    std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_invocation_short_name,
                 file, line, function, expression);
    std::abort();
}

}  // namespace tenvik

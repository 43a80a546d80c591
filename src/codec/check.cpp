// SPDX-License-Identifier: MIT
#include "check.hpp"

#include <cstdio>
#include <cstdlib>

#if defined(__linux__) && !defined(TENVIK_PORTABLE)
#include <cerrno>  // program_invocation_short_name, with _GNU_SOURCE
#elif defined(__APPLE__) || defined(__FreeBSD__) || defined(__NetBSD__) || \
    defined(__OpenBSD__) || defined(__DragonFly__)
#include <stdlib.h>  // getprogname()
#define TENVIK_HAS_GETPROGNAME 1
#endif

namespace tenvik {

namespace {

// The name that the C library's own assertion message starts with: the
// program's, where the system tells it.  Elsewhere the library's name, which
// still says where the failed check lives inside a program that embeds it.
const char* program_name() {
#if defined(__linux__) && !defined(TENVIK_PORTABLE)
    return program_invocation_short_name;
#elif defined(TENVIK_HAS_GETPROGNAME)
    const char* name = getprogname();
    return name != nullptr ? name : "tenvik";
#else
    return "tenvik";
#endif
}

}  // namespace

void check_failed(const char* expression, const char* file, unsigned line, const char* function) {
    std::fprintf(stderr, "%s: %s:%u: %s: Assertion `%s' failed.\n", program_name(), file, line,
                 function, expression);
    std::abort();
}

}  // namespace tenvik

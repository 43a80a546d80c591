// SPDX-License-Identifier: MIT
// An assertion that stays in every build, Release included.
//
// The coder's interval check cannot fail while the model keeps its
// probabilities inside (0, 4096); it is kept so that a future change that
// breaks that promise stops the program instead of writing a stream that
// decodes to something else.  It reports in the C library's assertion format
// and aborts.
#pragma once

namespace tenvik {

[[noreturn]] void check_failed(const char* expression, const char* file, unsigned line,
                               const char* function);

}  // namespace tenvik

#define TENVIK_CHECK(condition) TENVIK_CHECK_AS(condition, #condition)

// The same check for a condition evaluated in an equivalent cheaper form;
// `text` is the condition as it is meant and reported.
#define TENVIK_CHECK_AS(condition, text)                                         \
    (__builtin_expect(static_cast<bool>(condition), 1)                           \
         ? void(0)                                                               \
         : ::tenvik::check_failed(text, __FILE__, __LINE__, __func__))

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

#define TENVIK_CHECK(condition)                                                  \
    (__builtin_expect(static_cast<bool>(condition), 1)                           \
         ? void(0)                                                               \
         : ::tenvik::check_failed(#condition, __FILE__, __LINE__, __func__))

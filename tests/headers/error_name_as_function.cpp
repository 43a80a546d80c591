// SPDX-License-Identifier: MIT
// What compiled on the 0.2.0 header must compile on this one: without
// TENVIK_STRICT_ERROR_NAME, tenvik_error_name is one function, whose address,
// type and std::function a program may take.
#include <tenvik/tenvik.h>

#if __cplusplus >= 201103L
#include <functional>
#endif

typedef const char* (*error_namer)(size_t);

const char* error_name_as_function() {
    error_namer f = &tenvik_error_name;
#if __cplusplus >= 201103L
    auto g = &tenvik_error_name;
    decltype(tenvik_error_name)* h = g;
    std::function<const char*(size_t)> k = tenvik_error_name;
    return k(f(0)[0] == 'n' ? 0 : h(1) != 0);
#else
    return f(0);
#endif
}

// SPDX-License-Identifier: MIT
// Must not compile from C++11 on with TENVIK_STRICT_ERROR_NAME defined: an
// enum handed to tenvik_error_name(), which takes what a call returned and
// would read the enum's value as a count ("no error").  ENUM_VALUE names the
// enumerator: a tenvik_error (tenvik_error_string() is its call) or a
// tenvik_stream_end.
#define TENVIK_STRICT_ERROR_NAME 1
#include <tenvik/tenvik.h>

const char* error_name_of_enum() { return tenvik_error_name(ENUM_VALUE); }

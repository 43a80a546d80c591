// SPDX-License-Identifier: MIT
// Must not compile from C++11 on: a tenvik_error handed to
// tenvik_error_name(), which takes what a call returned and would read the
// enum's value as a count ("no error").  tenvik_error_string() is its call.
#include <tenvik/tenvik.h>

const char* error_name_of_enum() { return tenvik_error_name(TENVIK_ERROR_BAD_STATE); }

// SPDX-License-Identifier: MIT
// Only the C++ header: below C++17, and without exceptions, its #error must
// be the one error.
#include <tenvik/tenvik.hpp>

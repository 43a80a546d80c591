// SPDX-License-Identifier: MIT
// Only the C++ header: below C++17 its #error must be the one error.
#include <tenvik/tenvik.hpp>

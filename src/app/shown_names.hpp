// SPDX-License-Identifier: MIT
// File names as the program shows them to a person.
//
// A name may hold any byte but '/' and NUL: an escape sequence that retitles
// or clears the terminal, a carriage return that hides what came before, a
// newline that splits a one-line message in two.  Where a name goes to a
// person (a message on standard error, the report line on a terminal) its
// control characters are shown escaped, as ls -b shows them: "\n", "\t",
// "\033", with a backslash itself then doubled so that the escapes can be
// told apart.  A name without control characters is shown byte for byte.
#pragma once

#include <cstddef>

namespace tenvik {

// Whether `name` holds a character that is shown escaped: the C0 controls,
// DEL, and the C1 controls as UTF-8 encodes them (U+0080 to U+009F, which
// terminals also obey).
bool has_control_characters(const char* name);

// `name` as shown: itself when it has no control characters, else its
// escaped form in `room` bytes of `buffer` (cut short, never mid-escape,
// when it does not fit).  Allocates nothing.
const char* shown_name(const char* name, char* buffer, std::size_t room);

}  // namespace tenvik

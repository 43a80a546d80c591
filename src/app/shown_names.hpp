// SPDX-License-Identifier: MIT
// File names as the program shows them to a person.
//
// A name may hold any byte but '/' and NUL: an escape sequence that retitles
// or clears the terminal, a carriage return that hides what came before, a
// newline that splits a one-line message in two.  Where a name goes to a
// person (a message on standard error, the report line on a terminal) its
// control characters, and the bytes that are not UTF-8, are shown escaped,
// as ls -b shows them: "\n", "\t", "\033", "\233", with a backslash itself
// then doubled so that the escapes can be told apart.  A bare byte 0x9B is
// the control sequence introducer of an 8-bit terminal (and of the Linux
// console outside its UTF-8 mode), so bytes that are not UTF-8 cannot be
// trusted to show as text.  A name of well-formed UTF-8 without control
// characters (accents, CJK) is shown byte for byte.
#pragma once

#include <cstddef>

namespace tenvik {

// Whether `name` holds a byte that is shown escaped: the C0 controls, DEL,
// the C1 controls as UTF-8 encodes them (U+0080 to U+009F, which terminals
// also obey), and any byte that is not part of a well-formed UTF-8
// character (RFC 3629: no overlong form, no surrogate, nothing past
// U+10FFFF).
bool has_characters_to_escape(const char* name);

// `name` as shown: itself when it has nothing to escape, else its escaped
// form in `room` bytes of `buffer` (cut short, never mid-escape nor
// mid-character, when it does not fit).  Allocates nothing.
const char* shown_name(const char* name, char* buffer, std::size_t room);

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "shown_names.hpp"

#include <cstring>

namespace tenvik {

namespace {

// The length of the control character at `p`, or 0 when there is none.
std::size_t control_at(const unsigned char* p) {
    if (*p < 0x20 || *p == 0x7F) return 1;
    // Reading p[1] stays inside the string: if 0xC2 is the last byte, p[1] is the NUL, which fails
    // the range test. A byte from 0x80 to 0x9F without 0xC2 before it is let through, since it
    // also occurs inside ordinary characters, as in C3 89.
    if (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return 2;
    return 0;
}

}  // namespace

bool has_control_characters(const char* name) {
    for (auto p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; ++p)
        if (control_at(p) != 0) return true;
    return false;
}

const char* shown_name(const char* name, char* buffer, std::size_t room) {
    if (room == 0 || !has_control_characters(name)) return name;
    std::size_t at = 0;
    const auto put = [&](const char* text, std::size_t n) {
        // Refusing at equality keeps one byte for the final NUL: with room 8 and 4 bytes written,
        // a 4-byte escape is turned down whole.
        if (at + n >= room) return false;
        std::memcpy(buffer + at, text, n);
        at += n;
        return true;
    };
    for (auto p = reinterpret_cast<const unsigned char*>(name); *p != '\0';) {
        const std::size_t control = control_at(p);
        bool fitted = true;
        // A two-byte control is escaped byte by byte, so C2 85 becomes \302\205.
        for (std::size_t i = 0; i < control && fitted; ++i) {
            const char* named = nullptr;
            switch (p[i]) {
            case '\a': named = "\\a"; break;
            case '\b': named = "\\b"; break;
            case '\t': named = "\\t"; break;
            case '\n': named = "\\n"; break;
            case '\v': named = "\\v"; break;
            case '\f': named = "\\f"; break;
            case '\r': named = "\\r"; break;
            default: break;
            }
            if (named != nullptr) {
                fitted = put(named, 2);
            } else {
                // Three digits every time, so a digit that follows in the name cannot be read as
                // part of the escape: 0x1B gives 0, 3, 3.
                const char octal[] = {'\\', static_cast<char>('0' + (p[i] >> 6)),
                                      static_cast<char>('0' + ((p[i] >> 3) & 7)),
                                      static_cast<char>('0' + (p[i] & 7))};
                fitted = put(octal, sizeof octal);
            }
        }
        if (control == 0) fitted = *p == '\\' ? put("\\\\", 2) : put(reinterpret_cast<const char*>(p), 1);
        // Ending at the first piece that does not fit keeps the result a prefix of the full
        // escaped form.
        if (!fitted) break;
        p += control == 0 ? 1 : control;
    }
    buffer[at] = '\0';
    return buffer;
}

}  // namespace tenvik

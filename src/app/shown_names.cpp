// SPDX-License-Identifier: MIT
#include "shown_names.hpp"

#include <cstring>

namespace tenvik {

namespace {

// The length of the well-formed UTF-8 character at `p` (RFC 3629: no
// overlong form, no surrogate, nothing past U+10FFFF), or 0 where the bytes
// at `p` are not one.
std::size_t utf8_length(const unsigned char* p) {
    const unsigned char lead = *p;
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // not an overlong form
        if (lead == 0xED) high = 0x9F;  // not a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // not an overlong form
        if (lead == 0xF4) high = 0x8F;  // not past U+10FFFF
    } else {
        return 0;  // a continuation byte alone, or a lead that no character has
    }
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return length;
}

// How the bytes at `p` are shown: `escaped` of them, each escaped, or else
// one character of `kept` bytes, byte for byte.  Escaped are the C0
// controls, DEL, the C1 controls as UTF-8 encodes them (U+0080 to U+009F),
// and every byte that is not part of a well-formed UTF-8 character: a
// bare 0x9B is the control sequence introducer of an 8-bit terminal.
struct Shown {
    std::size_t escaped = 0;
    std::size_t kept = 0;
};

Shown shown_at(const unsigned char* p) {
    if (*p < 0x20 || *p == 0x7F) return {.escaped = 1};
    if (*p == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F) return {.escaped = 2};
    const std::size_t length = utf8_length(p);
    if (length == 0) return {.escaped = 1};
    return {.kept = length};
}

}  // namespace

bool has_characters_to_escape(const char* name) {
    for (auto p = reinterpret_cast<const unsigned char*>(name); *p != '\0';) {
        const Shown shown = shown_at(p);
        if (shown.escaped != 0) return true;
        p += shown.kept;
    }
    return false;
}

const char* shown_name(const char* name, char* buffer, std::size_t room) {
    if (room == 0 || !has_characters_to_escape(name)) return name;
    std::size_t at = 0;
    const auto put = [&](const char* text, std::size_t n) {
        if (at + n >= room) return false;
        std::memcpy(buffer + at, text, n);
        at += n;
        return true;
    };
    for (auto p = reinterpret_cast<const unsigned char*>(name); *p != '\0';) {
        const Shown shown = shown_at(p);
        bool fitted = true;
        for (std::size_t i = 0; i < shown.escaped && fitted; ++i) {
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
                const char octal[] = {'\\', static_cast<char>('0' + (p[i] >> 6)),
                                      static_cast<char>('0' + ((p[i] >> 3) & 7)),
                                      static_cast<char>('0' + (p[i] & 7))};
                fitted = put(octal, sizeof octal);
            }
        }
        // A whole character or nothing of it, so that a cut name is still UTF-8.
        if (shown.kept != 0)
            fitted = *p == '\\' ? put("\\\\", 2) : put(reinterpret_cast<const char*>(p), shown.kept);
        if (!fitted) break;
        p += shown.escaped + shown.kept;
    }
    buffer[at] = '\0';
    return buffer;
}

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "temp_name.hpp"

#include <cstdint>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "capabilities.hpp"

#if defined(TENVIK_HAVE_GETRANDOM)
#include <sys/random.h>
#elif defined(TENVIK_HAVE_ARC4RANDOM)
#include <cstdlib>
#endif

namespace tenvik {

namespace {

// The temporary file is ".NAME.tenvik-XXXXXX": hidden, next to NAME, and
// recognisably ours, so that one left by a killed run can be told apart.
constexpr char temp_tag[] = ".tenvik-";
constexpr std::size_t temp_random_chars = 6;
constexpr char temp_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The random part of a temporary name.  Where the system's generator is not
// there (an old kernel, a seccomp filter), the clock, the process and a
// count make a name that is at least new for this run.
void fill_random(std::uint8_t (&bytes)[temp_random_chars]) {
#if defined(TENVIK_HAVE_GETRANDOM)
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bytes))
        return;
#elif defined(TENVIK_HAVE_ARC4RANDOM)
    ::arc4random_buf(bytes, sizeof bytes);
    return;
#endif
    static std::uint64_t count = 0;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                      (static_cast<std::uint64_t>(now.tv_sec) << 20) ^
                      (static_cast<std::uint64_t>(::getpid()) << 40) ^ ++count;
    for (auto& b : bytes) {
        x ^= x << 13;  // xorshift64: enough to spread the bits over the name
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<std::uint8_t>(x);
    }
}

// How much of `base` fits in `room` bytes without cutting a UTF-8 character
// in two: the cut moves back over continuation bytes (10xxxxxx) to the start
// of the character, so that the temporary's name is as valid a name as the
// final one wherever names must be UTF-8.
std::size_t utf8_prefix(const char* base, std::size_t room) {
    const std::size_t length = std::strlen(base);
    if (length <= room) return length;
    std::size_t keep = room;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
    return keep;
}

}  // namespace

void make_temp_name(const char* base, char (&temp)[NAME_MAX + 1]) {
    constexpr std::size_t fixed = 1 + (sizeof temp_tag - 1) + temp_random_chars;
    const std::size_t keep = utf8_prefix(base, std::size_t{NAME_MAX} - fixed);
    char* p = temp;
    *p++ = '.';
    std::memcpy(p, base, keep);
    p += keep;
    std::memcpy(p, temp_tag, sizeof temp_tag - 1);
    p += sizeof temp_tag - 1;
    std::uint8_t noise[temp_random_chars];
    fill_random(noise);
    for (std::uint8_t b : noise) *p++ = temp_alphabet[b % (sizeof temp_alphabet - 1)];
    *p = '\0';
}

}  // namespace tenvik

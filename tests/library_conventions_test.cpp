// SPDX-License-Identifier: MIT
//
// What users of zstd and libdeflate reach for: an error's text from the
// enum as well as from a call's result, a compression bound that sizes a
// static buffer, and the version as text.  Each holds to the library's own
// answer for every value it can be given.
#include <cinttypes>
#include <cstdio>
#include <set>
#include <string>

#include "library_support.hpp"

namespace {

using namespace library_test;

// Every code's text, by both calls: one text per code, the same from the
// enum as from the result that carries it.
TEST(LibraryConventions, EachErrorHasItsOwnTextByEitherCall) {
    const tenvik_error all[] = {TENVIK_ERROR_NONE,         TENVIK_ERROR_DST_TOO_SMALL,
                                TENVIK_ERROR_SRC_TOO_LARGE, TENVIK_ERROR_ENCODE_AFTER_END,
                                TENVIK_ERROR_BAD_BUFFER,    TENVIK_ERROR_BAD_STATE,
                                TENVIK_ERROR_STREAM_PAST_END, TENVIK_ERROR_STREAM_BEFORE_END};
    std::set<std::string> texts;
    for (const tenvik_error e : all) {
        SCOPED_TRACE(static_cast<int>(e));
        const char* text = tenvik_error_string(e);
        ASSERT_NE(text, nullptr);
        EXPECT_STRNE(text, "unknown error");
        EXPECT_TRUE(texts.insert(text).second) << "shared text: " << text;
        if (e != TENVIK_ERROR_NONE) {
            EXPECT_STREQ(tenvik_error_name(error_code(e)), text);
        }
    }
    EXPECT_STREQ(tenvik_error_string(TENVIK_ERROR_NONE), "no error");
    EXPECT_STREQ(tenvik_error_name(0), "no error");
    // A value that is no code: the same text as a result that is none.
    EXPECT_STREQ(tenvik_error_string(static_cast<tenvik_error>(63)), "unknown error");
    EXPECT_STREQ(tenvik_error_name(SIZE_MAX - 62), "unknown error");
    // Every one of the 64 codes that tenvik_is_error() takes: the eight that
    // are in use have their texts, the rest (reserved) read "unknown error"
    // by both calls.  Under UndefinedBehaviorSanitizer this also holds the
    // library to never loading a tenvik_error outside its range.
    for (std::size_t k = 1; k <= 64; ++k) {
        const std::size_t code = std::size_t{0} - k;
        SCOPED_TRACE(k);
        ASSERT_TRUE(tenvik_is_error(code));
        const tenvik_error e = tenvik_get_error(code);
        EXPECT_EQ(static_cast<std::size_t>(e), k);
        const bool known = k < 8;
        EXPECT_EQ(std::string(tenvik_error_name(code)) == "unknown error", !known);
        EXPECT_STREQ(tenvik_error_string(e), tenvik_error_name(code));
    }
    EXPECT_FALSE(tenvik_is_error(std::size_t{0} - 65));
    // The pairing that zstd users write, through the enum.
    const std::size_t r = tenvik_compress(nullptr, 0, "abc", 3);
    EXPECT_STREQ(tenvik_error_string(tenvik_get_error(r)), "destination buffer is too small");
}

// The constant bound is the call's wherever the call has one, and 0 where it
// has none, over the whole range of size_t.
TEST(LibraryConventions, ConstantBoundIsTheCallsEverywhere) {
    SCOPED_TRACE(seed_note());
    static_assert(TENVIK_COMPRESS_BOUND(0) == 2 && TENVIK_COMPRESS_BOUND(1) == 16 &&
                  TENVIK_COMPRESS_BOUND(1000) == 1 + 13000 + 501);
    static std::uint8_t packed[TENVIK_COMPRESS_BOUND(3)];
    EXPECT_EQ(tenvik_compress(packed, sizeof packed, "abc", 3), 4u);

    const std::size_t max = TENVIK_COMPRESS_BOUND_MAX_SRC;
    // Small ones, the edges of 32-bit sizes, and the top of the range
    // around the largest size that has a bound.
    std::vector<std::size_t> sizes = {0, 1, 2, 3, 4, 1000, 65535, 65536};
    for (const std::size_t n : {std::size_t{UINT32_MAX} / 27, std::size_t{UINT32_MAX} / 14,
                                std::size_t{UINT32_MAX}, SIZE_MAX / 27, SIZE_MAX / 14,
                                SIZE_MAX / 13, SIZE_MAX, max - 2, max - 1, max, max + 1, max + 2})
        sizes.push_back(n);
    std::mt19937_64 rng(run_seed());
    for (int i = 0; i < 100000; ++i) {
        // Spread over every magnitude, not only the top of the range.
        const std::size_t mask = SIZE_MAX >> (rng() % (8 * sizeof(std::size_t)));
        sizes.push_back(static_cast<std::size_t>(rng()) & mask);
    }
    for (const std::size_t n : sizes) {
        const std::size_t bound = tenvik_compress_bound(n);
        if (tenvik_is_error(bound)) {
            ASSERT_EQ(TENVIK_COMPRESS_BOUND(n), 0u) << n;
            ASSERT_GT(n, max);
        } else {
            ASSERT_EQ(TENVIK_COMPRESS_BOUND(n), bound) << n;
            ASSERT_LE(n, max);
        }
    }
    EXPECT_FALSE(tenvik_is_error(tenvik_compress_bound(max)));
    EXPECT_EQ(tenvik_get_error(tenvik_compress_bound(max + 1)), TENVIK_ERROR_SRC_TOO_LARGE);
}

TEST(LibraryConventions, VersionAsText) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d.%d.%d", TENVIK_VERSION_MAJOR,
                  TENVIK_VERSION_MINOR, TENVIK_VERSION_RELEASE);
    EXPECT_STREQ(TENVIK_VERSION_STRING, expected);
    EXPECT_STREQ(tenvik_version_string(), expected);
    const unsigned n = tenvik_version_number();
    std::snprintf(expected, sizeof expected, "%u.%u.%u", n / 10000, n / 100 % 100, n % 100);
    EXPECT_STREQ(tenvik_version_string(), expected);
}

}  // namespace

// SPDX-License-Identifier: MIT
//
// A C program on the installed library, built by the C compiler as C99 with
// every warning an error: the header must be plain C, and the library must
// link from C, static or shared.  It round-trips through the one-shot and
// the streaming calls, holds the sizes to the bound (the call's and the
// constant's), gets the too-small errors and their texts and reads the
// version, and says "c interface ok".
//
// Built with -DEXPECTED_VERSION=<the project's version number>.
#include <stdio.h>
#include <string.h>

#include <tenvik/tenvik.h>

static int failures = 0;

#define EXPECT(condition)                                                   \
    do {                                                                    \
        if (!(condition)) {                                                 \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                     \
        }                                                                   \
    } while (0)

static const unsigned char abc[] = {0x61, 0x62, 0x63};
static const unsigned char abc_packed[] = {0xCF, 0x66, 0x40, 0x1F};
static const unsigned char abc_then_more[] = {0xCF, 0x66, 0x40, 0x1F, 0x01, 0x02, 0x03, 0x04};
static const unsigned char empty_packed[] = {0x7F};

/* Sized when the program is built: the bound is a constant expression. */
static unsigned char packed_abc[TENVIK_COMPRESS_BOUND(3)];

static void version(void) {
    EXPECT(tenvik_version_number() == TENVIK_VERSION_NUMBER);
    EXPECT(TENVIK_VERSION_NUMBER == EXPECTED_VERSION);
    EXPECT(strcmp(tenvik_version_string(), TENVIK_VERSION_STRING) == 0);
}

/* The habits that zstd users bring: the text of an enum, a static buffer. */
static void conventions(void) {
    size_t n = tenvik_compress(packed_abc, 2, abc, sizeof abc);
    EXPECT(strcmp(tenvik_error_string(tenvik_get_error(n)), "destination buffer is too small") == 0);
    EXPECT(strcmp(tenvik_error_string(tenvik_get_error(n)), tenvik_error_name(n)) == 0);
    EXPECT(sizeof packed_abc == tenvik_compress_bound(sizeof abc));
    n = tenvik_compress(packed_abc, sizeof packed_abc, abc, sizeof abc);
    EXPECT(n == sizeof abc_packed && memcmp(packed_abc, abc_packed, n) == 0);
}

static void one_shot(void) {
    unsigned char packed[64];
    unsigned char restored[8];
    size_t n;
    tenvik_stream_end end = TENVIK_STREAM_UNFINISHED;

    n = tenvik_compress(packed, sizeof packed, abc, sizeof abc);
    EXPECT(n == sizeof abc_packed && memcmp(packed, abc_packed, n) == 0);
    EXPECT(n <= tenvik_compress_bound(sizeof abc));
    // Exactly the room needed is enough; one byte less is an error.
    EXPECT(tenvik_compress(packed, 4, abc, 3) == 4);
    n = tenvik_compress(packed, 3, abc, 3);
    EXPECT(tenvik_is_error(n) && tenvik_get_error(n) == TENVIK_ERROR_DST_TOO_SMALL);
    EXPECT(strcmp(tenvik_error_name(n), "destination buffer is too small") == 0);

    n = tenvik_decompress_with_end(restored, 3, abc_packed, sizeof abc_packed, &end);
    EXPECT(n == 3 && memcmp(restored, abc, 3) == 0 && end == TENVIK_STREAM_WHOLE);
    n = tenvik_decompress(restored, 2, abc_packed, sizeof abc_packed);
    EXPECT(tenvik_get_error(n) == TENVIK_ERROR_DST_TOO_SMALL);
    // The empty stream restores to nothing, with no room at all.
    EXPECT(tenvik_decompress(NULL, 0, empty_packed, sizeof empty_packed) == 0);
    // Cut short: the decoder runs past the end of its input.  The call with
    // the verdict gives the bytes; the one without fails.
    n = tenvik_decompress_with_end(restored, sizeof restored, abc_packed, 2, &end);
    EXPECT(!tenvik_is_error(n) && end == TENVIK_STREAM_PAST_END);
    n = tenvik_decompress(restored, sizeof restored, abc_packed, 2);
    EXPECT(tenvik_get_error(n) == TENVIK_ERROR_STREAM_PAST_END);
    EXPECT(strcmp(tenvik_error_name(n),
                  "input ends before its stream does: truncated or damaged") == 0);
    // No bytes at all are no stream either.
    EXPECT(tenvik_get_error(tenvik_decompress(NULL, 0, NULL, 0)) == TENVIK_ERROR_STREAM_PAST_END);
    // Followed by other bytes.
    n = tenvik_decompress(restored, sizeof restored, abc_then_more, sizeof abc_then_more);
    EXPECT(tenvik_get_error(n) == TENVIK_ERROR_STREAM_BEFORE_END);
    EXPECT(strcmp(tenvik_error_name(n), "other bytes follow the stream in the input") == 0);
    // A null pointer with a size.
    n = tenvik_decompress(NULL, 8, abc_packed, sizeof abc_packed);
    EXPECT(tenvik_get_error(n) == TENVIK_ERROR_BAD_BUFFER);
    n = tenvik_compress(packed, sizeof packed, NULL, 3);
    EXPECT(tenvik_get_error(n) == TENVIK_ERROR_BAD_BUFFER);
    EXPECT(!tenvik_is_error(tenvik_compress_bound(1000)));
    EXPECT(tenvik_get_error(tenvik_compress_bound((size_t)-1)) == TENVIK_ERROR_SRC_TOO_LARGE);
}

static void streaming(void) {
    tenvik_encoder encoder;
    tenvik_decoder decoder;
    unsigned char packed[16];
    unsigned char restored[16];
    tenvik_in_buffer in = {abc, sizeof abc, 0};
    tenvik_out_buffer out = {packed, 0, 0};

    // Output room one byte at a time.
    tenvik_encoder_init(&encoder);
    while (in.pos < in.size) {
        ++out.size;
        EXPECT(tenvik_encode(&encoder, &out, &in) == 0);
    }
    do ++out.size;
    while (tenvik_encode_end(&encoder, &out) != 0);
    EXPECT(tenvik_encoder_ended(&encoder));
    EXPECT(out.pos == sizeof abc_packed && memcmp(packed, abc_packed, out.pos) == 0);
    EXPECT(tenvik_get_error(tenvik_encode(&encoder, &out, &in)) == TENVIK_ERROR_ENCODE_AFTER_END);

    // Input one byte at a time.
    tenvik_decoder_init(&decoder);
    in.src = packed;
    in.size = 0;
    in.pos = 0;
    out.dst = restored;
    out.size = sizeof restored;
    out.pos = 0;
    while (tenvik_decode(&decoder, &out, &in, in.size == sizeof abc_packed) != 0) {
        if (in.pos == in.size && in.size < sizeof abc_packed) ++in.size;
    }
    EXPECT(out.pos == sizeof abc && memcmp(restored, abc, sizeof abc) == 0);
    EXPECT(tenvik_decoder_stream_bytes_used(&decoder) == sizeof abc_packed);
    EXPECT(tenvik_decoder_stream_end(&decoder) == TENVIK_STREAM_WHOLE);
}

// States made without init: zeroed ones are fresh, misaligned ones refused.
static void states(void) {
    tenvik_encoder zero_encoder = {0};  /* as a user writes it */
    tenvik_decoder zero_decoder = {0};
    static unsigned char storage[TENVIK_DECODER_SIZE + TENVIK_DECODER_ALIGNMENT];
    unsigned char packed[16];
    unsigned char restored[16];
    tenvik_in_buffer in = {abc, sizeof abc, 0};
    tenvik_out_buffer out = {packed, sizeof packed, 0};

    EXPECT(tenvik_encode(&zero_encoder, &out, &in) == 0);
    EXPECT(tenvik_encode_end(&zero_encoder, &out) == 0);
    EXPECT(out.pos == sizeof abc_packed && memcmp(packed, abc_packed, out.pos) == 0);
    in.src = packed;
    in.size = out.pos;
    in.pos = 0;
    out.dst = restored;
    out.size = sizeof restored;
    out.pos = 0;
    EXPECT(tenvik_decode(&zero_decoder, &out, &in, 1) == 0);
    EXPECT(out.pos == sizeof abc && memcmp(restored, abc, sizeof abc) == 0);

    EXPECT(tenvik_get_error(tenvik_decoder_init((tenvik_decoder*)(void*)(storage + 1))) ==
           TENVIK_ERROR_BAD_STATE);
    EXPECT(tenvik_get_error(tenvik_encoder_init(NULL)) == TENVIK_ERROR_BAD_STATE);
    EXPECT(strcmp(tenvik_error_name((size_t)0 - TENVIK_ERROR_BAD_STATE),
                  "coder state is null, misaligned or not initialised") == 0);
    // pos past size: refused, nothing touched.
    in.pos = in.size + 1;
    EXPECT(tenvik_get_error(tenvik_decode(&zero_decoder, &out, &in, 1)) ==
           TENVIK_ERROR_BAD_BUFFER);
}

int main(void) {
    version();
    conventions();
    one_shot();
    streaming();
    states();
    if (failures != 0) return 1;
    puts("c interface ok");
    return 0;
}

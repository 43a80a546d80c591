// SPDX-License-Identifier: MIT
//
// tenvik: an adaptive order-0 binary arithmetic coder, as a C library.
//
// This header is valid C99 and later and C++98 and later, warning-free with
// -Wall -Wextra -pedantic; <tenvik/tenvik.hpp> builds the C++ interface on it
// (C++17 and later).  Both are one engine: every call here gives exactly the
// bytes that `tenvik c` and `tenvik d` write for a file holding the same
// bytes, and the same as the C++ classes.
//
// Two ways to code:
//
//  * One-shot, into a buffer that the caller owns, in the manner of zstd's
//    simple API: tenvik_compress() and tenvik_decompress() return the number
//    of bytes written, or an error code that tenvik_is_error() recognises.
//    They never write past dst_capacity: a destination one byte too small
//    gives TENVIK_ERROR_DST_TOO_SMALL, which is how a caller bounds what an
//    untrusted stream may restore to.  tenvik_decompress() fails on an input
//    that is not exactly one whole stream; tenvik_decompress_with_end()
//    returns the bytes beside the verdict, for a caller that salvages.
//  * Streaming, over a state that the caller allocates (tenvik_encoder,
//    tenvik_decoder: their size is stated below and nothing else is
//    needed), with input and output handed over a buffer at a time.
//
// The compressed format has no header, no length and no checksum.  The
// decoder takes any bytes as a stream and always comes to an end; what it can
// tell is whether its input was exactly one whole stream (tenvik_stream_end,
// below).
//
// A stream is not self-delimiting.  Decoding reads three positions past the
// end of a stream, as zeros when the input ends there; bytes that follow it
// are read instead, and can change its last restored bytes.  A format that
// embeds tenvik streams, one after another or among other data, must store
// each stream's length and hand the decoder exactly those bytes.
//
// Every call checks what it is handed: a buffer whose position is past its
// size or whose pointer is null with a nonzero size gives
// TENVIK_ERROR_BAD_BUFFER, a state that is null or misaligned, never set up
// or damaged where damage could do harm (see tenvik_encoder) gives
// TENVIK_ERROR_BAD_STATE, and nothing outside the state and the caller's
// buffers is ever read or written.  (Storage that was
// never written at all may hold anything, by chance even a state's mark:
// zero it or call init.)
//
// Linking: the library needs the C library alone, static or shared; a C
// program links it with the C compiler and nothing else (-ltenvik).
//
// Memory: nothing here allocates.  A call reads its input and writes its
// output before it returns and keeps no pointer to either.
//
// Threads: there is no global state.  Any number of threads may code at the
// same time, each with its own tenvik_encoder or tenvik_decoder (or with the
// one-shot calls); one state must not be used by two threads at once.
//
// Nothing here prints or exits, except that a broken internal invariant of
// the coder (which cannot happen while the model keeps its probabilities
// inside its range) aborts the process rather than write a wrong stream.
#ifndef TENVIK_H
#define TENVIK_H

#include <stddef.h>
#include <stdint.h>

// The version of this interface.  These three lines are the one place where
// it is written: the build reads them to version the project, the shared
// library and the packages.
#define TENVIK_VERSION_MAJOR 0
#define TENVIK_VERSION_MINOR 2
#define TENVIK_VERSION_RELEASE 2
#define TENVIK_VERSION_NUMBER \
    (TENVIK_VERSION_MAJOR * 10000 + TENVIK_VERSION_MINOR * 100 + TENVIK_VERSION_RELEASE)
// The same as text, "0.2.2": what tenvik_version_string() returns for the
// library that these headers come with.
#define TENVIK_VERSION_TEXT_(major, minor, release) #major "." #minor "." #release
#define TENVIK_VERSION_TEXT(major, minor, release) TENVIK_VERSION_TEXT_(major, minor, release)
#define TENVIK_VERSION_STRING \
    TENVIK_VERSION_TEXT(TENVIK_VERSION_MAJOR, TENVIK_VERSION_MINOR, TENVIK_VERSION_RELEASE)

// Marks what the library exports; everything else in it is hidden.
#if defined(__GNUC__)
#define TENVIK_API __attribute__((visibility("default")))
#else
#define TENVIK_API
#endif

// No call of this interface throws: noexcept from C++11 on, throw() before
// it.
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#define TENVIK_NOEXCEPT noexcept
#elif defined(__cplusplus)
#define TENVIK_NOEXCEPT throw()
#else
#define TENVIK_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The version of the library that is linked, TENVIK_VERSION_NUMBER of the
// headers that it was built with: 202 for 0.2.2.
TENVIK_API unsigned tenvik_version_number(void) TENVIK_NOEXCEPT;

// The same as text, TENVIK_VERSION_STRING of the headers that the library
// was built with, such as "0.2.2".  The text is static: never free it.
TENVIK_API const char* tenvik_version_string(void) TENVIK_NOEXCEPT;

// ---- Errors -----------------------------------------------------------------

// Calls that return a size_t return either a count of bytes or an error code:
// one of the 64 largest values of size_t, which no count can reach.
typedef enum tenvik_error {
    TENVIK_ERROR_NONE = 0,
    TENVIK_ERROR_DST_TOO_SMALL = 1,     // the output does not fit in dst_capacity
    TENVIK_ERROR_SRC_TOO_LARGE = 2,     // no bound for src_size fits in a size_t
    TENVIK_ERROR_ENCODE_AFTER_END = 3,  // tenvik_encode() after tenvik_encode_end()
    TENVIK_ERROR_BAD_BUFFER = 4,        // pos > size, or a null pointer with size > 0
    TENVIK_ERROR_BAD_STATE = 5,         // a null, misaligned or garbled coder state
    TENVIK_ERROR_STREAM_PAST_END = 6,   // tenvik_decompress(): the input was cut short
                                        // or damaged (TENVIK_STREAM_PAST_END)
    TENVIK_ERROR_STREAM_BEFORE_END = 7, // tenvik_decompress(): bytes follow the stream
                                        // (TENVIK_STREAM_BEFORE_END)
    // No error of its own: the largest value that tenvik_get_error() gives.
    // The 64 error codes stand for 1 to 64; those from 8 on are reserved for
    // later versions, and read "unknown error".  It is here so that each of
    // them is a value that a tenvik_error holds, in C++ as in C.
    TENVIK_ERROR_MAX_CODE = 64
} tenvik_error;

// 1 if `code` is an error code, 0 if it is a count.
TENVIK_API unsigned tenvik_is_error(size_t code) TENVIK_NOEXCEPT;

// The error that `code` stands for; TENVIK_ERROR_NONE for a count.
TENVIK_API tenvik_error tenvik_get_error(size_t code) TENVIK_NOEXCEPT;

// A short English text for `code`, the size_t that a call returned, such
// as "destination buffer is too small"; "no error" for a count.  The text is
// static: never free it.
TENVIK_API const char* tenvik_error_name(size_t code) TENVIK_NOEXCEPT;

// The same text for a tenvik_error, as tenvik_get_error() gives it:
// tenvik_error_string(tenvik_get_error(r)) is tenvik_error_name(r).  Each
// code has a text of its own; a reserved one (8 to 64), and any other value
// that is none of the codes above, gives "unknown error".
TENVIK_API const char* tenvik_error_string(tenvik_error error) TENVIK_NOEXCEPT;

// The two are easy to mix up, as their zstd namesakes are: a tenvik_error
// handed to tenvik_error_name() is taken as a count (TENVIK_ERROR_BAD_STATE
// is 5, a count of five bytes) and reads "no error", and so is a
// tenvik_stream_end.  C and C++ convert an enum to a size_t without a word,
// so keep to the pairs tenvik_error_name(r) for what a call returned and
// tenvik_error_string(e) for a tenvik_error.  C++ (from C++11 on) refuses
// such a call at compile time where TENVIK_STRICT_ERROR_NAME is defined
// before this header is included, by overloads that are deleted; it is not
// the default, as it makes tenvik_error_name an overload set, which
// `&tenvik_error_name`, `decltype(tenvik_error_name)` and
// std::function<const char*(size_t)> cannot take.

// ---- Whether the input was one whole stream ---------------------------------

// The format fixes how much decoding a whole stream reads: all of its bytes
// and exactly three positions past its end, which read as zeros.  So the
// decoder tells, at no cost and with no false alarm on a stream that tenvik
// wrote, how its input ended:
//
//  TENVIK_STREAM_WHOLE       the input was exactly one stream;
//  TENVIK_STREAM_PAST_END    decoding ran past the end of the input: the input
//                            was cut short or damaged, and what was restored
//                            is likely wrong from about the cut on;
//  TENVIK_STREAM_BEFORE_END  the stream ended before the input did: bytes
//                            follow it that were not part of it (they may
//                            also have changed its last restored bytes);
//  TENVIK_STREAM_UNFINISHED  (streaming only) the decoder has not finished.
//
// What the test cannot see: a damaged stream can still come out whole by
// chance, and a whole stream proves nothing about what it holds.  It checks
// the stream's length, not its content; keep a checksum beside data that
// must be intact.  tenvik_decompress() treats anything but TENVIK_STREAM_WHOLE
// as a failure, as `tenvik d` does; the calls that return the verdict beside
// the bytes leave that choice to the caller.
typedef enum tenvik_stream_end {
    TENVIK_STREAM_WHOLE = 0,
    TENVIK_STREAM_PAST_END = 1,
    TENVIK_STREAM_BEFORE_END = 2,
    TENVIK_STREAM_UNFINISHED = 3
} tenvik_stream_end;

// The check that TENVIK_STRICT_ERROR_NAME asks for (see tenvik_error_name()).
#if defined(TENVIK_STRICT_ERROR_NAME) && defined(__cplusplus) && \
    (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
}  // extern "C"
const char* tenvik_error_name(tenvik_error error) TENVIK_NOEXCEPT = delete;
const char* tenvik_error_name(tenvik_stream_end end) TENVIK_NOEXCEPT = delete;
extern "C" {
#endif

// ---- One-shot ---------------------------------------------------------------

// The largest compressed size of any input of `src_size` bytes:
// 1 + 13 * src_size + (src_size + 3) / 2, about 13.5 bytes per input byte.
// That is a proven worst case, far above what real data needs (the coder
// spends at most 12 bits of output on any one of the 9 bits that code a
// byte); a buffer of this size can never be too small.  For a src_size so
// large that the bound does not fit in a size_t (beyond about SIZE_MAX / 14),
// returns the error code TENVIK_ERROR_SRC_TOO_LARGE.
TENVIK_API size_t tenvik_compress_bound(size_t src_size) TENVIK_NOEXCEPT;

// The same bound as a constant expression, for a buffer whose size is fixed
// when the program is built:
//
//     unsigned char packed[TENVIK_COMPRESS_BOUND(4096)];
//
// It equals tenvik_compress_bound(n) for every n up to
// TENVIK_COMPRESS_BOUND_MAX_SRC, the largest size that has a bound, and is 0
// above it (where the call returns TENVIK_ERROR_SRC_TOO_LARGE), which no
// array can be declared with.  `n` is evaluated more than once.
#define TENVIK_COMPRESS_BOUND_OF_(n) \
    ((size_t)1 + (size_t)13 * (size_t)(n) + ((size_t)(n) / 2 + ((size_t)(n) % 2 + 3) / 2))
// The bound must stay below the 64 error codes at the top of size_t.  It is
// 27 k + 2 for n = 2 k and 27 k + 16 for n = 2 k + 1.
#define TENVIK_COMPRESS_BOUND_LIMIT_ ((size_t)SIZE_MAX - 64 - 2)
#define TENVIK_COMPRESS_BOUND_MAX_SRC \
    (TENVIK_COMPRESS_BOUND_LIMIT_ / 27 * 2 + (TENVIK_COMPRESS_BOUND_LIMIT_ % 27 >= 14 ? 1 : 0))
#define TENVIK_COMPRESS_BOUND(n) \
    ((size_t)(n) <= TENVIK_COMPRESS_BOUND_MAX_SRC ? TENVIK_COMPRESS_BOUND_OF_(n) : (size_t)0)

// Compresses src[0, src_size) into dst.  Returns the compressed size (at
// least 1: the empty input gives the one byte 7F), or
// TENVIK_ERROR_DST_TOO_SMALL when it does not fit in dst_capacity, in which
// case dst holds no usable data.  `dst` may be NULL when dst_capacity is 0,
// `src` when src_size is 0 (otherwise TENVIK_ERROR_BAD_BUFFER).
TENVIK_API size_t tenvik_compress(void* dst, size_t dst_capacity, const void* src,
                                  size_t src_size) TENVIK_NOEXCEPT;

// Restores the compressed stream src[0, src_size) into dst.  Returns the
// restored size when src is exactly one whole stream.  Otherwise it fails:
// TENVIK_ERROR_STREAM_PAST_END when decoding ran past the end of src (cut
// short, damaged, or not a tenvik stream at all), TENVIK_ERROR_STREAM_BEFORE_END
// when other bytes follow the stream in src; dst then holds what was
// restored, but no count of it is returned: a caller that wants to salvage
// those bytes calls tenvik_decompress_with_end() instead.  Returns
// TENVIK_ERROR_DST_TOO_SMALL, before any verdict, when the stream restores to
// more than dst_capacity bytes, in which case dst holds no usable data;
// nothing is ever written past dst_capacity.  The format stores no length,
// and any bytes decode to something (100 bytes of FF restore to 6137, and
// 10^6 bytes of FF to 81.1 x 10^6), so dst_capacity is the caller's limit on untrusted input: the
// call stops as soon as the output is known not to fit.  Positions past the
// end of src read as zeros, as the format says.  `dst` may be NULL when
// dst_capacity is 0, `src` when src_size is 0 (otherwise
// TENVIK_ERROR_BAD_BUFFER).
TENVIK_API size_t tenvik_decompress(void* dst, size_t dst_capacity, const void* src,
                                    size_t src_size) TENVIK_NOEXCEPT;

// tenvik_decompress() for a caller that judges the verdict itself: it returns
// the restored size whatever the verdict, and says in *end (when `end` is not
// NULL and the result is not an error) whether src was exactly one whole
// stream: TENVIK_STREAM_WHOLE, TENVIK_STREAM_PAST_END or
// TENVIK_STREAM_BEFORE_END.  Its errors are TENVIK_ERROR_DST_TOO_SMALL and
// TENVIK_ERROR_BAD_BUFFER.
TENVIK_API size_t tenvik_decompress_with_end(void* dst, size_t dst_capacity, const void* src,
                                             size_t src_size,
                                             tenvik_stream_end* end) TENVIK_NOEXCEPT;

// ---- Streaming --------------------------------------------------------------

// A piece of input: the call reads from (const char*)src + pos up to size and
// advances pos past what it took.  pos <= size.
typedef struct tenvik_in_buffer {
    const void* src;
    size_t size;
    size_t pos;
} tenvik_in_buffer;

// Room for output: the call writes from (char*)dst + pos up to size and
// advances pos past what it wrote.  pos <= size.
typedef struct tenvik_out_buffer {
    void* dst;
    size_t size;
    size_t pos;
} tenvik_out_buffer;

// The coders' states, allocated by the caller (on the stack, in a struct,
// with malloc) and set up by the init calls, or by zeroing every byte: a
// state whose bytes are all zero (`tenvik_encoder e = {0};`, calloc, a
// static object) is a fresh state, as if init had been called.  Their size
// is part of the library's binary interface, which its soname names
// (libtenvik.so.0.2 for every 0.2.x): it stays the same as long as the
// soname does.
//
// Each type is one array of uint64_t and nothing else, so it has the size
// and the alignment of that array in every language that lays out C
// structures, with no attribute or union to interpret: alignment 8 on
// 64-bit systems, and that of uint64_t inside a structure elsewhere (4 on
// i686).  Storage of that size aligned to TENVIK_*_ALIGNMENT is always
// accepted (malloc's is); the init calls refuse storage aligned less than
// the state needs.  The states hold no resource and no pointer: drop one at
// any time, or copy it (with memcpy or assignment) to fork a stream.
//
// The bytes inside are the library's alone, and a stray write of the
// program's can still reach them.  Every coding call checks the state it
// is given before it uses it, in a few comparisons: besides its mark, each
// value that indexes memory, steers a loop or bounds what is handed out
// (the interval, the counts and positions of the bytes it keeps or holds,
// where the stream stands) must be one that the coder itself can reach, or
// the call gives TENVIK_ERROR_BAD_STATE and changes nothing.  The rest can
// hold anything without harm, and is not checked:
//
//  * the model's probabilities (two thirds of the state), which the coder
//    reads through their 12 bits, as it keeps them: a changed one codes
//    wrongly, the decoder then possibly restoring far more bytes from its
//    input than a sound state can (never more than the room of each call);
//  * the bytes it keeps or holds, and the decoder's first four bytes: a
//    changed one codes wrongly;
//  * the counts that give the verdict and where the input ends: a changed
//    one gives a wrong verdict, or has the decoder wait for input that never
//    comes (a call that is given none then takes and writes nothing).
//
// So a damaged state that passes codes wrongly, or waits, but no call ever
// reads or writes outside the state and the caller's buffers, and every call
// returns after a time bounded by its buffers.  The queries
// (tenvik_encoder_ended() and the tenvik_decoder_ calls without a buffer)
// read only the two or three fields they answer from: for storage that holds
// no set-up state they answer as for a fresh one, and for a damaged state an
// answer that the same fields would give in a sound one.
#define TENVIK_ENCODER_SIZE 1536
#define TENVIK_DECODER_SIZE 1536
#define TENVIK_ENCODER_ALIGNMENT 8
#define TENVIK_DECODER_ALIGNMENT 8

typedef struct tenvik_encoder {
    uint64_t opaque[TENVIK_ENCODER_SIZE / 8];
} tenvik_encoder;

typedef struct tenvik_decoder {
    uint64_t opaque[TENVIK_DECODER_SIZE / 8];
} tenvik_decoder;

// Compressing a stream:
//
//     tenvik_encoder enc;
//     tenvik_encoder_init(&enc);
//     for each piece of input:   tenvik_encode(&enc, &out, &in), until in.pos == in.size
//                                (write out and reset out.pos whenever it is full)
//     then:                      while ((r = tenvik_encode_end(&enc, &out)) != 0
//                                       && !tenvik_is_error(r)) write out
//
// The compressed bytes are the same however the buffers are cut, down to one
// byte.

// Sets up a fresh encoder in `encoder`.  Returns 0, or
// TENVIK_ERROR_BAD_STATE, writing nothing, when `encoder` is null or aligned
// less than the state needs.
TENVIK_API size_t tenvik_encoder_init(tenvik_encoder* encoder) TENVIK_NOEXCEPT;

// Codes input into output until either runs out.  Bytes that are coded but do
// not fit are kept (at most 36) and go out first on the next call.  Returns 0,
// or an error code, having taken and written nothing:
// TENVIK_ERROR_ENCODE_AFTER_END once tenvik_encode_end() has been called at
// all (even while it still has bytes waiting for room): the data has ended
// and nothing can be added to it; TENVIK_ERROR_BAD_BUFFER or
// TENVIK_ERROR_BAD_STATE for what the caller handed in.
TENVIK_API size_t tenvik_encode(tenvik_encoder* encoder, tenvik_out_buffer* output,
                                tenvik_in_buffer* input) TENVIK_NOEXCEPT;

// Codes the end of the data and writes the closing byte, with whatever was
// still kept.  Returns how many compressed bytes are still waiting for room
// (never more than 37, one byte's worth and the closing byte; at least 1
// while bytes kept from tenvik_encode() leave no room to code the end yet):
// call it again, with fresh room, until it returns 0.  Once it has
// returned 0 it does nothing.  Returns TENVIK_ERROR_BAD_BUFFER or
// TENVIK_ERROR_BAD_STATE, doing nothing, for what the caller handed in.
TENVIK_API size_t tenvik_encode_end(tenvik_encoder* encoder,
                                    tenvik_out_buffer* output) TENVIK_NOEXCEPT;

// 1 once tenvik_encode_end() has handed out every compressed byte; 0 for
// storage that holds no set-up state (null, misaligned, zeroed, a changed
// mark).
TENVIK_API unsigned tenvik_encoder_ended(const tenvik_encoder* encoder) TENVIK_NOEXCEPT;

// Restoring a stream:
//
//     tenvik_decoder dec;
//     tenvik_decoder_init(&dec);
//     while ((r = tenvik_decode(&dec, &out, &in, input_ended)) != 0) {
//         if (tenvik_is_error(r)) fail;
//         write out and reset out.pos; give more input in `in` when it is used up
//     }
//
// The restored bytes are the same however the buffers are cut, down to one
// byte.  Like tenvik_decompress_with_end(), the streaming decoder returns
// every restored byte whatever the verdict, and leaves the verdict to the
// caller (tenvik_decoder_stream_end()).

// Sets up a fresh decoder in `decoder`.  Returns 0, or
// TENVIK_ERROR_BAD_STATE, writing nothing, when `decoder` is null or aligned
// less than the state needs.
TENVIK_API size_t tenvik_decoder_init(tenvik_decoder* decoder) TENVIK_NOEXCEPT;

// Takes compressed bytes from input and writes restored bytes to output.
// `input_ended` (nonzero) says that input holds the last bytes of the
// compressed data: only then does the decoder read the zeros that lie past
// its end, so only then can it finish a stream whose last bytes it has.
// Until then it holds a short piece of input and waits for more: it needs
// up to 36 bytes to restore one, and 40 for the first byte of a stream,
// whose first four bytes set the coder up.
//
// Returns 0 once the end of the data has been decoded and every restored
// byte handed out (tenvik_decoder_finished()), and 1 while there is more to
// do.  Calls after that do nothing.  The only errors are the caller's:
// TENVIK_ERROR_BAD_BUFFER or TENVIK_ERROR_BAD_STATE (test with
// tenvik_is_error()), and then nothing is read or written and the decoder is
// as it was.
//
// With no room in output (out.pos == out.size) the decoder still decodes:
// one byte ahead at most, which it keeps and writes first on the next call.
// So a stream that ends there finishes without room, and a caller that must
// not restore more than it has room for can tell: the stream is longer when
// that call leaves the decoder unfinished with its input used up.
//
// The end of the input is where the first call with `input_ended` puts it:
// after the bytes of that call's input, whatever else that call can do
// (also when it has no room to write anything).  Later calls may give the
// rest of those bytes again, in any pieces, and `input_ended` stays set
// whatever they say; bytes beyond that end are never taken (in.pos stops
// short of them).  So a caller that loops as shown above, with fresh room
// each time, always comes to the end.
TENVIK_API size_t tenvik_decode(tenvik_decoder* decoder, tenvik_out_buffer* output,
                                tenvik_in_buffer* input, int input_ended) TENVIK_NOEXCEPT;

// 1 once the end of the data has been decoded and every restored byte handed
// out; 0 for storage that holds no set-up state.
TENVIK_API unsigned tenvik_decoder_finished(const tenvik_decoder* decoder) TENVIK_NOEXCEPT;

// Once the decoder has finished: the length of the stream that decoding
// followed, counted in the input.  Decoding a stream of N bytes reads its N
// bytes and three positions past them, and this is N: exactly the length of
// the stream that the restored bytes compress to, but never more than the
// input's length.  So it is
//  * for a whole stream (TENVIK_STREAM_WHOLE), its length, the first count
//    of the `tenvik d` report line;
//  * for a stream followed by other bytes (TENVIK_STREAM_BEFORE_END), its
//    length as long as those bytes did not change its last restored bytes;
//    when they did (a stream is not self-delimiting), the length of the
//    stream that what was restored compresses to;
//  * for an input that ended first (TENVIK_STREAM_PAST_END), the input's
//    length.
// Before the decoder has finished it is a lower bound; 0 for storage that
// holds no set-up state.
TENVIK_API uint64_t
tenvik_decoder_stream_bytes_used(const tenvik_decoder* decoder) TENVIK_NOEXCEPT;

// How the input ended (see tenvik_stream_end): TENVIK_STREAM_UNFINISHED until
// the decoder has finished (exactly while tenvik_decoder_finished() is 0,
// damaged or not), and for storage that holds no set-up state.  A
// decoder that finishes before it is told that the input has ended has met
// the end of a stream inside the input it was given:
// TENVIK_STREAM_BEFORE_END, whatever follows.
TENVIK_API tenvik_stream_end
tenvik_decoder_stream_end(const tenvik_decoder* decoder) TENVIK_NOEXCEPT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TENVIK_H

/* SPDX-License-Identifier: MIT */
/* What C11 can check of <tenvik/tenvik.h> when it is compiled: the states'
   size and alignment, as every language that lays out C structures sees
   them (the alignment of uint64_t, 8 on 64-bit systems, from an ordinary
   member), and TENVIK_COMPRESS_BOUND as a constant expression that sizes a
   static buffer.  It fails to compile where any of it is wrong. */
#include <stddef.h>
#include <stdint.h>

#include <tenvik/tenvik.h>

_Static_assert(sizeof(tenvik_encoder) == TENVIK_ENCODER_SIZE, "encoder size");
_Static_assert(sizeof(tenvik_decoder) == TENVIK_DECODER_SIZE, "decoder size");
_Static_assert(_Alignof(tenvik_encoder) == _Alignof(uint64_t), "encoder alignment");
_Static_assert(_Alignof(tenvik_decoder) == _Alignof(uint64_t), "decoder alignment");
_Static_assert(TENVIK_ENCODER_ALIGNMENT % _Alignof(tenvik_encoder) == 0, "encoder alignment macro");
_Static_assert(TENVIK_DECODER_ALIGNMENT % _Alignof(tenvik_decoder) == 0, "decoder alignment macro");
#if UINTPTR_MAX > 0xFFFFFFFFu
_Static_assert(_Alignof(tenvik_encoder) == 8 && _Alignof(tenvik_decoder) == 8,
               "a 64-bit system aligns the states to 8");
#endif

/* A state after a byte, as a binding's structure may hold it, lands on its
   alignment, not at offset 1. */
struct c11_layout_holder {
    char flag;
    tenvik_decoder decoder;
};
_Static_assert(offsetof(struct c11_layout_holder, decoder) == _Alignof(uint64_t),
               "a state after a byte");

unsigned char c11_layout_packed[TENVIK_COMPRESS_BOUND(4096)];
_Static_assert(sizeof c11_layout_packed == 1 + 13 * 4096 + 2049, "the bound of 4096 bytes");
_Static_assert(TENVIK_COMPRESS_BOUND(0) == 2 && TENVIK_COMPRESS_BOUND(1) == 16, "small bounds");
_Static_assert(TENVIK_COMPRESS_BOUND(SIZE_MAX) == 0, "no bound for SIZE_MAX");
_Static_assert(TENVIK_COMPRESS_BOUND(TENVIK_COMPRESS_BOUND_MAX_SRC + 1) == 0 &&
               TENVIK_COMPRESS_BOUND(TENVIK_COMPRESS_BOUND_MAX_SRC) != 0, "the largest bound");

size_t c11_layout_use(void);

size_t c11_layout_use(void) { return sizeof c11_layout_packed; }

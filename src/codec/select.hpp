// SPDX-License-Identifier: MIT
// Choices made by a coded bit, without a branch.
//
// A coded bit is as hard to predict as the data is to compress, so a branch
// on it is mispredicted about as often as the data surprises, and each miss
// costs more than the whole chain of a bit.  Every choice that a bit makes
// in the hot loops therefore goes through these, which compile to
// conditional moves.  GCC turns several ternaries on one condition into a
// single branch however they are written, so on x86-64 the moves are spelled
// out, with one test or comparison feeding all of them; elsewhere the plain
// form is left to the compiler.
//
// Each takes its values as pairs: `v` holds the value for a 0 on entry and
// gets `v_if_one` when the bit is 1.
#pragma once

#include <cstdint>

#if defined(__GNUC__) && defined(__x86_64__) && defined(__GCC_ASM_FLAG_OUTPUTS__)
#define TENVIK_X86_SELECT 1
#else
#define TENVIK_X86_SELECT 0
#endif

namespace tenvik {

// Makes the compiler take `v` as computed here, once: a cell read through
// its mask (BitModel::cell) feeds both the product and the adaptation's
// index, and without this GCC copies the loaded cell and masks each copy,
// two operations more a bit where the mask alone takes the place of the
// copy that the index needs anyway.
inline void as_is(std::uint64_t& v) {
#if defined(__GNUC__)
    __asm__("" : "+r"(v));
#else
    (void)v;
#endif
}

// The encoder's choice, for the walk with complemented bits (see
// EncodeState): the bit is the complement of bit k of `complement`, known in
// advance.  The interval's two values are chosen by conditional moves, and
// `node` and `pair` take 1 - bit as their new low bit:
//
//     node = 2 * node + (1 - bit),  pair = 2 * pair + (1 - bit),
//
// each one add-with-carry on x86-64, where the bit test's carry is 1 - bit;
// the test is repeated for the second, as the first add-with-carry
// overwrites the carry.
inline void choose_by_bit(std::uint32_t complement, std::uint32_t k, std::uint32_t& a,
                          std::uint32_t a_if_one, std::uint32_t& b, std::uint32_t b_if_one,
                          std::uint64_t& node, std::uint64_t& pair) {
#if TENVIK_X86_SELECT
    __asm__("btl %[k], %[complement]\n\t"  // the carry flag is 1 - bit
            "cmovncl %[a1], %[a]\n\t"
            "cmovncl %[b1], %[b]\n\t"
            "adcq %[node], %[node]\n\t"
            "btl %[k], %[complement]\n\t"
            "adcq %[pair], %[pair]"
            : [a] "+&r"(a), [b] "+&r"(b), [node] "+&r"(node), [pair] "+&r"(pair)
            : [complement] "r"(complement), [k] "Ir"(k), [a1] "r"(a_if_one), [b1] "r"(b_if_one)
            : "cc");
#else
    const std::uint64_t not_bit = (complement >> k) & 1;
    if (!not_bit) {
        a = a_if_one;
        b = b_if_one;
    }
    node = 2 * node + not_bit;
    pair = 2 * pair + not_bit;
#endif
}

// The decoder's choice, for the walk as the decoder keeps it (see
// DecodeState).  The bit is offset <= below, and the comparison feeds the
// moves directly, so nothing waits for the bit to be materialised.  The
// interval's two values and the next probability are chosen by conditional
// moves; `node` and `pair` take the bit's complement as their new low bit:
//
//     node = 2 * node + (1 - bit),  pair = 2 * pair + (1 - bit).
//
// On x86-64 each is one add-with-carry of the register to itself, since the
// comparison's borrow is exactly 1 - bit; the comparison is repeated for the
// second, because the first add-with-carry overwrites the borrow.
inline void decide_walk(std::uint32_t offset, std::uint32_t below, std::uint32_t& a,
                        std::uint32_t a_if_one, std::uint32_t& b, std::uint32_t b_if_one,
                        std::uint64_t& c, std::uint64_t c_if_one, std::uint64_t& node,
                        std::uint64_t& pair) {
#if TENVIK_X86_SELECT
    __asm__("cmpl %[offset], %[below]\n\t"  // borrow: below < offset, the bit is 0
            "cmovael %[a1], %[a]\n\t"
            "cmovael %[b1], %[b]\n\t"
            "cmovaeq %[c1], %[c]\n\t"
            "adcq %[node], %[node]\n\t"
            "cmpl %[offset], %[below]\n\t"
            "adcq %[pair], %[pair]"
            : [a] "+&r"(a), [b] "+&r"(b), [c] "+&r"(c), [node] "+&r"(node), [pair] "+&r"(pair)
            : [offset] "r"(offset), [below] "r"(below), [a1] "r"(a_if_one), [b1] "r"(b_if_one),
              [c1] "r"(c_if_one)
            : "cc");
#else
    const std::uint64_t not_bit = offset <= below ? 0 : 1;
    if (!not_bit) {
        a = a_if_one;
        b = b_if_one;
        c = c_if_one;
    }
    node = 2 * node + not_bit;
    pair = 2 * pair + not_bit;
#endif
}

}  // namespace tenvik

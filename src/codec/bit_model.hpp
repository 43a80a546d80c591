// SPDX-License-Identifier: MIT
// The adaptive order-0 bit model.
//
// Every byte is coded as a walk down a binary tree: the flag bit that says
// whether a byte follows sits at node 1, the byte's most significant bit at
// node 2, and each further bit at 2 * node + previous bit.  Each node owns one
// probability cell, the chance (out of 4096) that the next bit coded there is
// a 1, and every coded bit pulls its cell one thirty-second of the way towards
// itself.  Nothing else is remembered: the probability of a bit depends only
// on its place in the byte and what that place has seen before.
#pragma once

#include <cstdint>

namespace tenvik {

struct BitModel {
    // Probabilities are 12-bit fixed point: p / 4096 is the chance of a 1.
    static constexpr int prob_bits = 12;
    static constexpr std::uint32_t prob_one = 1u << prob_bits;   // 4096
    static constexpr std::uint32_t prob_half = prob_one / 2;     // 2048
    // Each update moves a cell 1/32 of the remaining distance.
    static constexpr int adapt_shift = 5;
    // The table is indexed by node directly; a node of 512 or more means the
    // eighth bit of a byte has just been coded and the walk starts over.
    static constexpr int cells = 512;
    // The range that every cell keeps to (see update): what a cell can hold.
    static constexpr std::uint32_t lowest = 31;
    static constexpr std::uint32_t highest = prob_one - 31;  // 4065

    std::int32_t node = 1;
    std::uint16_t probs[cells];

    BitModel() {
        for (auto& p : probs) p = prob_half;
    }

    // The chance, out of 4096, that the bit coded next is a 1.
    std::uint32_t probability() const { return probs[node]; }

    // A cell holding p after the bit has been coded at it.
    static constexpr std::uint16_t adapted(std::uint32_t p, int bit) {
        if (bit)
            p += (prob_one - p) >> adapt_shift;
        else
            p -= p >> adapt_shift;
        return static_cast<std::uint16_t>(p);
    }

    // Adapt the current cell towards the bit just coded, then step to the
    // child that the bit selects.
    //
    // The step is rounded down, so it is 0 once a cell is within 31 of either
    // end: from 2048 a cell can never climb past 4065 nor fall below 31.  That
    // keeps every probability strictly inside (0, 4096), which is what keeps
    // the coder's split point strictly inside its interval.
    void update(int bit) {
        probs[node] = adapted(probs[node], bit);

        node = 2 * node + bit;
        if (node >= cells) node = 1;
    }

    // Every cell lies in [lowest, highest], as no sequence of updates from
    // prob_half can leave it otherwise.  Branch-free over the whole table,
    // so that it costs a few vector operations.
    bool cells_in_range() const {
        std::uint32_t outside = 0;
        for (const std::uint16_t p : probs)
            outside |= static_cast<std::uint16_t>(p - lowest) > highest - lowest ? 1u : 0u;
        return outside == 0;
    }
};

static_assert(BitModel::adapted(BitModel::highest, 1) == BitModel::highest &&
              BitModel::adapted(BitModel::lowest, 0) == BitModel::lowest &&
              BitModel::adapted(BitModel::highest, 0) >= BitModel::lowest &&
              BitModel::adapted(BitModel::lowest, 1) <= BitModel::highest);

}  // namespace tenvik

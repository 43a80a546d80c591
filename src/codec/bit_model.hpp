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

    // A cell as the block coders read it: its low 12 bits.  Every cell
    // that the coder itself can leave holds 31 to 4065, for which this is
    // the cell itself, so the bytes coded are the same.  The library's
    // states live in their caller's memory, though, where a stray write can
    // leave any 16-bit value in a cell; read this way, every value is below
    // 4096, which is all that the coder's arithmetic needs to stay in
    // bounds: the split q * p stays below the width (q * p < q * 4096 <=
    // width, and 0 < width when q is 0), so the interval check holds and
    // both parts are non-empty; the adaptation's index 2 * p + 1 stays
    // inside its table of 8192; and adapted() of a value below 4096 is
    // below 4096 again, so what a damaged cell is stored back as is
    // harmless too.  Such a cell codes wrongly (it is not the stream's
    // probability), and nothing more: one mask a load, instead of a search
    // of all 512 cells on every call.
    static constexpr std::uint32_t cell_mask = prob_one - 1;
    static constexpr std::uint32_t cell(std::uint32_t stored) { return stored & cell_mask; }

    // Every cell as cell() reads it, at once: afterwards each cell may be
    // read as it is.  A few vector operations over the table.
    void mask_cells() {
        for (auto& p : probs) p = static_cast<std::uint16_t>(cell(p));
    }
};

static_assert(BitModel::adapted(BitModel::highest, 1) == BitModel::highest &&
              BitModel::adapted(BitModel::lowest, 0) == BitModel::lowest &&
              BitModel::adapted(BitModel::highest, 0) >= BitModel::lowest &&
              BitModel::adapted(BitModel::lowest, 1) <= BitModel::highest);
// What a damaged cell becomes once used stays below 4096 (see cell()).
static_assert(BitModel::adapted(BitModel::cell_mask, 1) <= BitModel::cell_mask &&
              BitModel::adapted(BitModel::cell_mask, 0) <= BitModel::cell_mask &&
              BitModel::adapted(0, 1) <= BitModel::cell_mask);

}  // namespace tenvik

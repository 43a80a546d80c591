// SPDX-License-Identifier: MIT
// The model's arithmetic at the edges that a file-level test reaches only by
// accident: the two ends of a cell, and the node walk's return to the root.
#include <gtest/gtest.h>

#include "codec/bit_model.hpp"

namespace {

using tenvik::BitModel;

TEST(BitModel, FirstUpdateFromOneHalf) {
    BitModel zero, one;
    EXPECT_EQ(zero.probability(), 2048u);
    zero.update(0);
    EXPECT_EQ(zero.probs[1], 1984);
    EXPECT_EQ(zero.node, 2);
    one.update(1);
    EXPECT_EQ(one.probs[1], 2112);
    EXPECT_EQ(one.node, 3);
}

// Stays at one node so that one cell sees a run of equal bits.
int updates_to_reach(int bit, std::uint16_t target) {
    BitModel m;
    for (int n = 1; n <= 1000; ++n) {
        m.node = 1;
        m.update(bit);
        if (m.probs[1] == target) return n;
    }
    return -1;
}

TEST(BitModel, CellsReachTheirBoundsAndStayThere) {
    EXPECT_EQ(updates_to_reach(1, 4065), 149);
    EXPECT_EQ(updates_to_reach(0, 31), 149);

    struct Step {
        std::uint16_t from;
        int bit;
        std::uint16_t to;
    };
    const Step steps[] = {{4065, 1, 4065}, {4065, 0, 3938}, {31, 0, 31}, {31, 1, 158},
                          {4064, 1, 4065}, {32, 0, 31},     {63, 0, 62}};
    for (const Step& s : steps) {
        BitModel m;
        m.probs[1] = s.from;
        m.update(s.bit);
        EXPECT_EQ(m.probs[1], s.to) << s.from << " after a " << s.bit;
    }
}

// No sequence of bits takes a cell out of [31, 4065]; a cell at 4096 would
// let the coder's split land on the top of its interval.
TEST(BitModel, NoSequenceLeavesTheRange) {
    BitModel m;
    std::uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1103515245u + 12345u;
        m.node = 1;
        // Long runs of either bit, to push against both ends.
        m.update(static_cast<int>((state >> 28) < 7));
        ASSERT_GE(m.probs[1], 31);
        ASSERT_LE(m.probs[1], 4065);
    }
}

TEST(BitModel, WalkReturnsToTheRootAt512) {
    BitModel m;
    m.node = 255;
    m.update(1);
    EXPECT_EQ(m.node, 511);  // 511 is still a node: the reset is at 512
    for (int node = 256; node < 512; ++node)
        for (int bit = 0; bit < 2; ++bit) {
            m.node = node;
            m.update(bit);
            EXPECT_EQ(m.node, 1) << node << " " << bit;
        }
}

TEST(BitModel, EveryByteIsNineStepsFromRootToRoot) {
    for (int byte = 0; byte < 256; ++byte) {
        BitModel m;
        m.update(0);
        for (int i = 7; i >= 0; --i) {
            ASSERT_NE(m.node, 1);
            m.update((byte >> i) & 1);
        }
        EXPECT_EQ(m.node, 1) << byte;
    }
    BitModel m;
    const int nodes[] = {1, 2, 4, 9, 19, 38, 76, 152, 304};
    m.update(0);
    for (int i = 7, k = 1; i >= 0; --i, ++k) {
        EXPECT_EQ(m.node, nodes[k]);
        m.update((0x61 >> i) & 1);
    }
}

// Only cell 1 and the 255 cells of the byte tree are ever touched: after k
// bits of a byte the node is 2^(k+1) plus those k bits.
bool in_tree(int cell) {
    if (cell == 1) return true;
    for (int k = 0; k < 8; ++k)
        if (cell >= (2 << k) && cell < (2 << k) + (1 << k)) return true;
    return false;
}

TEST(BitModel, UnusedCellsKeepOneHalf) {
    BitModel m;
    std::uint32_t state = 99;
    for (int n = 0; n < 20000; ++n) {
        state = state * 1103515245u + 12345u;
        const int byte = static_cast<int>(state >> 24);
        m.update(0);
        for (int i = 7; i >= 0; --i) m.update((byte >> i) & 1);
    }
    m.update(1);
    int tree_cells = 0;
    for (int cell = 0; cell < BitModel::cells; ++cell) {
        if (in_tree(cell))
            ++tree_cells;
        else
            EXPECT_EQ(m.probs[cell], 2048) << cell;
    }
    EXPECT_EQ(tree_cells, 256);
}

}  // namespace

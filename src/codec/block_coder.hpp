// SPDX-License-Identifier: MIT
// The coder's fast form: both directions as block routines over memory.
//
// BitCoder (bit_coder.hpp) is the coder one bit and one stream call at a
// time, written to be read.  Encoder and Decoder here produce exactly the
// same bytes and decisions, but code as many whole bytes as the caller's
// buffers allow in one call, with the coder's state in registers.  They own
// no stream and no buffer: the caller hands them memory, which is what lets
// compress_file and decompress_file, and later a library interface, be
// plain loops around them.
//
// Every bit waits for the interval that the previous bit left, so the speed
// of one stream is the length of that chain of dependent operations, and
// the hot loops keep it short:
//
//  * They keep the width x2 - x1 instead of x2.  The split needs only the
//    width, so the chain per bit is shift, multiply, select; the bounds feed
//    only the normalisation test and the bytes written, which run beside
//    the chain.
//  * The decoder keeps x as its offset x - x1 inside the interval, so the
//    bit is one comparison with the product, without waiting for x1 + q * p.
//    It keeps no x1 at all: x1 is x minus the offset, and only the shift
//    test needs it, while x changes only on a shift (see DecodeState).
//  * Every choice a byte's bit makes is a conditional move (select.hpp), and
//    the decoder fetches the probabilities of both children of a node (they
//    sit side by side) before the bit that chooses between them is known.
//    The decoder's flag, 0 before every byte but the last, is a branch,
//    which is predicted right all but once.
//  * Both walk the model's tree with the bits complemented, 2n + (1 - bit),
//    because the bit's test leaves 1 - bit in the carry flag: the next node
//    and the adaptation's index are then one add-with-carry each, with no
//    move and no register to hold the other choice (see DecodeState).
//  * Buffer room is checked once per byte, for the worst case of the byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bit_model.hpp"
#include "check.hpp"
#include "select.hpp"

namespace tenvik {

// Fixed nodes of the model's walk (see BitModel).
inline constexpr std::uint32_t flag_node = 1;  // the flag: does another byte follow?
inline constexpr std::uint32_t byte_root = 2;  // the byte's most significant bit
inline constexpr int byte_bits = 8;
inline constexpr int bits_per_byte = 1 + byte_bits;  // the flag and the byte

// The interval [x1, x2] as the hot loops keep it: its lower bound and its
// width x2 - x1.  Since x1 <= x2 always holds, x2 is x1 + width without wrap.
struct Interval {
    // While (x1 ^ x2) has none of these bits set, both bounds share the top byte.
    static constexpr std::uint32_t top_byte_mask = 0xFF000000u;
    static constexpr int top_shift = 24;
    static constexpr std::uint32_t low_byte_ones = 0xFFu;

    std::uint32_t x1;
    std::uint32_t width;

    std::uint32_t x2() const { return x1 + width; }

    // The split for a bit that is 1 with probability p / 4096 is
    //
    //     xmid = x1 + q * p,  q = width >> 12,
    //
    // the 1 gets [x1, xmid] and the 0 gets [xmid + 1, x2].  With p <= 4065,
    // q * p < q * 4096 <= width, so xmid stays below x2 and neither part is
    // empty; the shift comes first, so the product fits in 32 bits.  Returns
    // xmid - x1.
    static std::uint32_t split(std::uint32_t width, std::uint32_t p) {
        const std::uint32_t below = (width >> BitModel::prob_bits) * p;
        // With xmid = x1 + below and x2 = x1 + width, and x1 <= x2, the check
        // "xmid >= x1 && xmid < x2" is the unsigned range check below < width:
        // the same condition in one comparison.  Nothing waits for it.
        TENVIK_CHECK_AS(below < width, "xmid >= x1 && xmid < x2");
        return below;
    }
    std::uint32_t split(std::uint32_t p) const { return split(width, p); }

    // The top byte of x1 and x2 agree: it can never change again.
    bool top_settled() const { return ((x1 ^ x2()) & top_byte_mask) == 0; }
    std::uint8_t top_byte() const { return static_cast<std::uint8_t>(x1 >> top_shift); }

    // Drops the settled top byte: 00 enters the bottom of x1 and FF the
    // bottom of x2.  x2 - x1 shifts along with them: (x2 << 8) + FF - (x1 << 8)
    // is (width << 8) + FF, and width < 2^24 here, so nothing wraps.
    void shift() {
        x1 <<= byte_bits;
        width = (width << byte_bits) | low_byte_ones;
    }
};

// The model's adaptation, looked up, with the two outcomes of a cell side
// by side, the 1 first: adapted[2 * p] is BitModel::adapted(p, 1) and
// adapted[2 * p + 1] is BitModel::adapted(p, 0).  A bit then makes one
// choice, of the index, instead of choosing between two computed results,
// and the index 2 * p + (1 - bit) is what the block coders form with one
// add-with-carry from the test of the bit (select.hpp).
struct AdaptPairs {
    std::uint16_t adapted[2 * BitModel::prob_one];

    constexpr AdaptPairs() : adapted() {
        for (std::uint32_t p = 0; p < BitModel::prob_one; ++p) {
            adapted[2 * p] = BitModel::adapted(p, 1);
            adapted[2 * p + 1] = BitModel::adapted(p, 0);
        }
    }
};

inline constexpr AdaptPairs adapt_pairs{};

// How the coders read a cell.  Masked (BitModel::cell) where the model may
// have been changed from outside since the coder last wrote it, as a library
// state in its caller's memory may; as it is where every cell is known to be
// one that the coder left: a model of the routine's own, or one whose cells
// have just been masked all at once (BitModel::mask_cells), which a long
// run of bytes repays.  The mask costs the decoder one operation a bit, on
// a loop that is short of slots for them, and the encoder a step on the way
// from the cell to the product.
enum class Cells { masked, as_left };

struct Encoder {
    // One encode writes at most 4 bytes (when the narrowing leaves x1 equal
    // to x2), so one input byte, nine encodes, writes at most 36.
    static constexpr std::size_t max_out_per_encode = 4;
    static constexpr std::size_t max_out_per_byte = bits_per_byte * max_out_per_encode;
    // The end flag and the closing byte.
    static constexpr std::size_t max_out_at_end = max_out_per_encode + 1;

    // Only the cells are used, at the complemented nodes (see DecodeState);
    // between bytes the walk is at node 1.
    BitModel model;
    std::uint32_t x1 = 0;
    std::uint32_t x2 = 0xFFFFFFFFu;

    // Codes bytes from `in` up to `in_end` while the room left before
    // `out_end` holds the worst case of a byte.  Advances both pointers.
    template <Cells cells = Cells::masked>
    void encode_bytes(const std::uint8_t*& in, const std::uint8_t* in_end, std::uint8_t*& out,
                      std::uint8_t* out_end);

    // Codes the end flag and writes the closing byte: the top byte B of x2.
    // After the last shift the top bytes differ, so x1 < B * 2^24 <= x2: B
    // followed by the zeros a decoder reads past the end lies inside the
    // final interval, and every decision decodes back.  The top byte of x1
    // would not do, as B000000 can lie below x1.  Needs max_out_at_end room.
    void finish(std::uint8_t*& out);
};

// Compressed input from memory, for a decoder that is at least
// max_in_per_byte bytes away from the end of what the caller holds.
struct MemorySource {
    const std::uint8_t* next_byte;
    const std::uint8_t* end;

    bool can_supply_byte() const;
    std::uint32_t next() { return *next_byte++; }
};

struct Decoder {
    // The decoder reads one byte per shift, as the encoder writes one, so
    // one restored byte reads at most 36.
    static constexpr std::size_t max_in_per_byte = Encoder::max_out_per_byte;

    // Only the cells are used, at the complemented nodes (see DecodeState);
    // between bytes the walk is at node 1.  The interval [x1, x2] is kept as
    // x and the two distances x - x1 and x2 - x1; it starts as everything,
    // [0, FFFFFFFF].
    BitModel model;
    std::uint32_t x;  // the next four compressed bytes, the earliest on top
    std::uint32_t offset;               // x - x1
    std::uint32_t width = 0xFFFFFFFFu;  // x2 - x1
    bool ended = false;  // the end flag has been decoded: nothing follows

    // `first_four`: the first four bytes of the stream, big-endian, with 0
    // for any beyond its end.
    explicit Decoder(std::uint32_t first_four) : x(first_four), offset(first_four) {}

    // Restores bytes into `out` up to `out_end` until the end flag, or until
    // `in` cannot vouch for the bytes of one more restored byte.  A Source
    // has next(), the next compressed byte (0 past the end of the stream),
    // and can_supply_byte(): whether next() may be called max_in_per_byte
    // more times.
    template <class Source, Cells cells = Cells::masked>
    void decode_bytes(Source& in, std::uint8_t*& out, std::uint8_t* out_end);
};

inline bool MemorySource::can_supply_byte() const {
    return static_cast<std::size_t>(end - next_byte) >= Decoder::max_in_per_byte;
}


// The decoder's half of a bit: the interval and where x lies in it.
//
// x always lies inside the interval, x1 <= x <= x2, on every input, damaged
// or foreign ones too.  It does at the start, where the interval is
// everything; the bit is 1 exactly when x <= xmid, so the part kept holds x;
// and when x1 and x2 share their top byte, x, between them, shares it too,
// so the shift keeps x1 <= x <= x2 whatever byte enters.  So the offset
// x - x1 lies in [0, width], and x <= xmid is offset <= xmid - x1, with no
// wrap to care about.
//
// The split, the comparison and the choice of the part need only the width
// and the offset, so those two are all that a bit changes: x changes only
// on a shift, and x1 = x - offset is derived for the shift test alone.  A
// bit therefore updates two values where x1, width and offset would be
// three, one conditional move and one addition fewer.
//
// Both coders walk the model's tree with the bits complemented: from node n
// they go to 2n + (1 - bit), not 2n + bit, which the test of the bit gives
// in one operation (decide_walk, choose_by_bit).  So the cell of the node
// that BitModel reaches by the bits b1..bk lies at the node that their
// complements reach.  Every cell starts at the same value and the encoder
// and the decoder agree on the layout, so the bytes and the decisions are
// those of the plain walk.
template <class Source, Cells cells>
struct DecodeState {
    // Complemented nodes of the walk: the flag's 0 leads to the byte's root
    // (node 2 of the encoder's walk), and a byte b ends at 768 + (255 - b).
    static constexpr std::uint64_t root = 2 * flag_node + 1;

    std::uint32_t x;       // the code value
    std::uint32_t offset;  // x - x1
    std::uint32_t width;   // x2 - x1
    Source in;

    // xmid - x1, with the interval check (see Interval::split).
    std::uint32_t split(std::uint32_t p) const { return Interval::split(width, p); }

    // Decodes the bit at `node` with probability p and adapts the node's
    // cell.  On return `node` is the child that the bit selects and `p` its
    // probability: `p_if_zero` and `p_if_one` are the children's, fetched
    // before the bit is known.  All of these ride on the one comparison that
    // decides the bit.
    void decode(std::uint16_t* probs, std::uint64_t& node, std::uint64_t& p,
                std::uint64_t p_if_zero, std::uint64_t p_if_one) {
        const std::uint64_t here = node;
        // Masked, the cell is read as its 12 bits (BitModel::cell), beside
        // the width's shift, so it adds nothing to the chain, but one
        // operation to the bit (see Cells).
        std::uint64_t pair = p;  // becomes 2 * p + (1 - bit)
        if constexpr (cells == Cells::masked) {
            pair = BitModel::cell(static_cast<std::uint32_t>(p));
            as_is(pair);
        }
        const std::uint32_t below = split(static_cast<std::uint32_t>(pair));  // xmid - x1
        // The 0's part [xmid + 1, x2], replaced by the 1's [x1, xmid] on a 1.
        // Its width is the one value the next bit waits for: width - 1 is
        // ready before the product, so it costs one subtraction after it.
        // A 1 keeps x1 and so the offset; a 0 moves x1 up by below + 1.
        std::uint32_t kept_width = (width - 1) - below;
        std::uint32_t kept_offset = offset - (below + 1);
        p = p_if_zero;
        decide_walk(offset, below, kept_width, below, kept_offset, offset, p, p_if_one, node,
                    pair);
        probs[here] = adapt_pairs.adapted[pair];
        width = kept_width;
        offset = kept_offset;
        normalise();
    }

    // The flag, at node 1.  It is 0 before every byte but the last, so here
    // a branch is predicted right all but once, and costs less than the
    // conditional moves of the other bits.  Returns whether a byte follows.
    bool decode_flag(std::uint16_t* probs) {
        const std::uint32_t p =
            cells == Cells::masked ? BitModel::cell(probs[flag_node]) : probs[flag_node];
        const std::uint32_t below = split(p);
        if (offset <= below) [[unlikely]] {  // a 1: the end of the data
            width = below;
            probs[flag_node] = adapt_pairs.adapted[2 * p];
            normalise();
            return false;
        }
        width = (width - 1) - below;
        offset -= below + 1;
        probs[flag_node] = adapt_pairs.adapted[2 * p + 1];
        normalise();
        return true;
    }

    // While x1 and x2 share their top byte, drops it and reads the next
    // compressed byte into the bottom of x.  offset <= width < 2^24 here, so
    // (offset << 8) | byte is (x << 8) + byte - (x1 << 8), and the width
    // takes FF at the bottom as x2 does.
    void normalise() {
        for (;;) {
            const std::uint32_t x1 = x - offset;
            if (((x1 ^ (x1 + width)) & Interval::top_byte_mask) != 0) return;
            const std::uint32_t byte = in.next();
            x = (x << byte_bits) | byte;
            offset = (offset << byte_bits) | byte;
            width = (width << byte_bits) | Interval::low_byte_ones;
        }
    }
};

template <class Source, Cells cells>
void Decoder::decode_bytes(Source& in, std::uint8_t*& out, std::uint8_t* const out_end) {
    using State = DecodeState<Source, cells>;
    State s{x, offset, width, in};  // in registers while we run
    std::uint16_t* const probs = model.probs;
    std::uint8_t* o = out;
    while (o != out_end && s.in.can_supply_byte()) {
        if (!s.decode_flag(probs)) {
            ended = true;
            break;
        }
        // Bits 7 to 1: each fetches both children's probabilities before its
        // bit is known; the 1-child is 2n, the 0-child 2n + 1.
        std::uint64_t node = State::root;
        std::uint64_t p = probs[State::root];
        auto bit_with_children = [&] {
            s.decode(probs, node, p, probs[2 * node + 1], probs[2 * node]);
        };
        bit_with_children();
        bit_with_children();
        bit_with_children();
        bit_with_children();
        bit_with_children();
        bit_with_children();
        bit_with_children();
        // Bit 0: its children would lie past the table; the walk goes back
        // to the flag node, so there is nothing to fetch.
        s.decode(probs, node, p, p, p);
        *o++ = static_cast<std::uint8_t>(~node);  // node is 768 + (255 - the byte)
    }
    in = s.in;
    out = o;
    x = s.x;
    offset = s.offset;
    width = s.width;
}

}  // namespace tenvik

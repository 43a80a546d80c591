// SPDX-License-Identifier: MIT
#include "block_coder.hpp"

namespace tenvik {

namespace {

// The encoder's half of a bit.  The bit is known in advance, so nothing
// waits for a comparison: the chain is the width's shift, multiply and
// subtraction or move.
//
// Like the decoder, the encoder walks the tree with the bits complemented,
// from node n to 2n + (1 - bit), and keeps its cells at those nodes (see
// DecodeState): the walk and the adaptation index are one add-with-carry
// each.  Its bits therefore come as the complement of the byte.
template <Cells cells>
struct EncodeState {
    Interval interval;

    // Codes the bit at `node` that is the complement of bit k of
    // `complement`, and adapts the node's cell; `node` becomes the bit's
    // child.
    void encode(std::uint16_t* probs, std::uint64_t& node, std::uint32_t complement,
                std::uint32_t k, std::uint8_t*& out) {
        const std::uint64_t here = node;
        std::uint64_t pair = probs[here];  // becomes 2 * p + (1 - bit)
        if constexpr (cells == Cells::masked) {
            pair = BitModel::cell(probs[here]);
            as_is(pair);
        }
        const auto p = static_cast<std::uint32_t>(pair);
        const std::uint32_t below = interval.split(p);  // xmid - x1
        // The 0's part [xmid + 1, x2], replaced by the 1's [x1, xmid] on a 1.
        // width - 1 is ready before the product, so a 0 costs the chain one
        // subtraction after it.
        std::uint32_t x1 = interval.x1 + below + 1;
        std::uint32_t width = (interval.width - 1) - below;
        choose_by_bit(complement, k, x1, interval.x1, width, below, node, pair);
        probs[here] = adapt_pairs.adapted[pair];
        interval.x1 = x1;
        interval.width = width;
        while (interval.top_settled()) {
            *out++ = interval.top_byte();
            interval.shift();
        }
    }
};

// The complement of the flag that says another byte follows (a 0), and of
// the end flag (a 1), as bit 0 of a word.
constexpr std::uint32_t more_flag_complement = 1;
constexpr std::uint32_t end_flag_complement = 0;

}  // namespace

template <Cells cells>
void Encoder::encode_bytes(const std::uint8_t*& in, const std::uint8_t* const in_end,
                           std::uint8_t*& out, std::uint8_t* const out_end) {
    EncodeState<cells> s{{x1, x2 - x1}};  // in registers while we run
    std::uint16_t* const probs = model.probs;
    const std::uint8_t* i = in;
    std::uint8_t* o = out;
    while (i != in_end && static_cast<std::size_t>(out_end - o) >= max_out_per_byte) {
        const std::uint32_t complement = ~std::uint32_t{*i++};
        std::uint64_t node = flag_node;
        s.encode(probs, node, more_flag_complement, 0, o);
        // The byte's bits, the most significant first.
        s.encode(probs, node, complement, 7, o);
        s.encode(probs, node, complement, 6, o);
        s.encode(probs, node, complement, 5, o);
        s.encode(probs, node, complement, 4, o);
        s.encode(probs, node, complement, 3, o);
        s.encode(probs, node, complement, 2, o);
        s.encode(probs, node, complement, 1, o);
        s.encode(probs, node, complement, 0, o);
    }
    in = i;
    out = o;
    x1 = s.interval.x1;
    x2 = s.interval.x2();
}

template void Encoder::encode_bytes<Cells::masked>(const std::uint8_t*&, const std::uint8_t*,
                                                   std::uint8_t*&, std::uint8_t*);
template void Encoder::encode_bytes<Cells::as_left>(const std::uint8_t*&, const std::uint8_t*,
                                                    std::uint8_t*&, std::uint8_t*);

void Encoder::finish(std::uint8_t*& out) {
    EncodeState<Cells::masked> s{{x1, x2 - x1}};
    std::uint64_t node = flag_node;
    s.encode(model.probs, node, end_flag_complement, 0, out);
    x1 = s.interval.x1;
    x2 = s.interval.x2();
    *out++ = static_cast<std::uint8_t>(x2 >> Interval::top_shift);
}

}  // namespace tenvik

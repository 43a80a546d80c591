#include "block_coder.hpp"

namespace tenvik {

namespace {

// The encoder's half of a bit.  The bit is known in advance, so nothing
// waits for a comparison: the chain is the width's shift, multiply and
// subtraction or move.
struct EncodeState {
    Interval interval;

    // Codes bit k of `byte` with probability p; returns the index into
    // adapt_table for the bit's cell.
    std::uint32_t encode(std::uint32_t byte, std::uint32_t k, std::uint32_t p,
                         std::uint8_t*& out) {
        const std::uint32_t below = interval.split(p);  // xmid - x1
        // The 0's part [xmid + 1, x2], replaced by the 1's [x1, xmid] on a 1.
        // width - 1 is ready before the product, so a 0 costs the chain one
        // subtraction after it.
        std::uint32_t x1 = interval.x1 + below + 1;
        std::uint32_t width = (interval.width - 1) - below;
        std::uint32_t adapt = p;
        choose_by_bit(byte, k, x1, interval.x1, width, below, adapt, p + AdaptTable::one);
        interval.x1 = x1;
        interval.width = width;
        while (interval.top_settled()) {
            *out++ = interval.top_byte();
            interval.shift();
        }
        return adapt;
    }
};

}  // namespace

void Encoder::encode_bytes(const std::uint8_t*& in, const std::uint8_t* const in_end,
                           std::uint8_t*& out, std::uint8_t* const out_end) {
    EncodeState s{{x1, x2 - x1}};  // in registers while we run
    std::uint16_t* const probs = model.probs;
    const std::uint8_t* i = in;
    std::uint8_t* o = out;
    while (i != in_end && static_cast<std::size_t>(out_end - o) >= max_out_per_byte) {
        // The byte's bit k (7 = most significant) is coded at node
        // path >> (k + 1): binary 10, the byte's root, followed by the bits
        // above bit k.
        const std::uint32_t path = (byte_root << byte_bits) | *i++;
        auto code = [&](std::uint32_t bits, std::uint32_t k, std::uint32_t node) {
            const std::uint32_t p = probs[node];
            probs[node] = adapt_table.adapted[s.encode(bits, k, p, o)];
        };
        auto bit = [&](std::uint32_t k, std::uint32_t node) { code(path, k, node); };
        code(0, 0, flag_node);  // the flag 0: another byte follows
        bit(7, path >> 8);
        bit(6, path >> 7);
        bit(5, path >> 6);
        bit(4, path >> 5);
        bit(3, path >> 4);
        bit(2, path >> 3);
        bit(1, path >> 2);
        bit(0, path >> 1);
    }
    in = i;
    out = o;
    x1 = s.interval.x1;
    x2 = s.interval.x2();
}

void Encoder::finish(std::uint8_t*& out) {
    EncodeState s{{x1, x2 - x1}};
    const std::uint32_t end_flag = 1;
    const std::uint32_t p = model.probs[flag_node];
    model.probs[flag_node] = adapt_table.adapted[s.encode(end_flag, 0, p, out)];
    x1 = s.interval.x1;
    x2 = s.interval.x2();
    *out++ = static_cast<std::uint8_t>(x2 >> Interval::top_shift);
}

}  // namespace tenvik

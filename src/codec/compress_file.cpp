// SPDX-License-Identifier: MIT
#include "block_coder.hpp"
#include "codec.hpp"

namespace tenvik {

void compress_file(ByteStream& in, ByteStream& out) {
    Encoder encoder;
    // Once the output has failed the result is lost anyway; stop reading.
    while (!out.failed() && in.fill()) {
        out.make_room(Encoder::max_out_per_byte);
        const std::uint8_t* const from = in.data();
        const std::uint8_t* next = from;
        std::uint8_t* const to = out.write_data();
        std::uint8_t* o = to;
        // The model is this routine's own: its cells are as the coder left them.
        encoder.encode_bytes<Cells::as_left>(next, from + in.available(), o, to + out.room());
        in.consume(static_cast<std::size_t>(next - from));
        out.commit(static_cast<std::size_t>(o - to));
    }
    out.make_room(Encoder::max_out_at_end);
    std::uint8_t* const to = out.write_data();
    std::uint8_t* o = to;
    encoder.finish(o);
    out.commit(static_cast<std::size_t>(o - to));
}

}  // namespace tenvik

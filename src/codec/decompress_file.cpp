// SPDX-License-Identifier: MIT
#include "block_coder.hpp"
#include "codec.hpp"

namespace tenvik {

namespace {

// Compressed input one byte at a time through the stream, for the last
// bytes of a block and of the input: get() refills only when a byte is
// actually needed, and the end of the input (or a read error) reads as 0
// without moving the position.  Only this source ever meets the end, so it
// alone counts the reads that found it.
struct StreamSource {
    ByteStream* stream;
    std::uint64_t reads_past_end = 0;

    bool can_supply_byte() const { return true; }
    std::uint32_t next() {
        const int c = stream->get();
        if (c != EOF) return static_cast<std::uint32_t>(c);
        ++reads_past_end;
        return 0;
    }
};

}  // namespace

StreamEnd decompress_file(ByteStream& in, ByteStream& out) {
    StreamSource slow{&in};
    std::uint32_t first_four = 0;
    for (int i = 0; i < 4; ++i) first_four = (first_four << byte_bits) | slow.next();
    Decoder decoder(first_four);
    // Only a flag 1 ends the data; the end of the input does not, but once it
    // reads as zeros every bit decodes as 1, so this loop always ends.
    while (!decoder.ended && !out.failed()) {
        out.make_room(1);
        std::uint8_t* const to = out.write_data();
        std::uint8_t* o = to;
        if (in.available() >= Decoder::max_in_per_byte) {
            MemorySource fast{in.data(), in.data() + in.available()};
            decoder.decode_bytes<MemorySource, Cells::as_left>(fast, o, to + out.room());
            in.consume(static_cast<std::size_t>(fast.next_byte - in.data()));
        } else {
            decoder.decode_bytes<StreamSource, Cells::as_left>(slow, o, o + 1);  // one restored byte
        }
        out.commit(static_cast<std::size_t>(o - to));
    }
    return static_cast<StreamEnd>(stream_end(slow.reads_past_end));
}

}  // namespace tenvik

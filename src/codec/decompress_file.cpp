#include "bit_coder.hpp"
#include "codec.hpp"

namespace tenvik {

void decompress_file(ByteStream& in, ByteStream& out) {
    BitCoder coder(CoderMode::Decompress, in);
    // Only a flag 1 ends the data; the end of the input does not, but once it
    // reads as zeros every bit decodes as 1, so this loop always ends.
    while (!out.failed() && coder.decode() == 0) {
        int byte = 1;  // a leading 1 marks how many bits have been gathered
        while (byte < 256) byte = 2 * byte + coder.decode();
        out.put(static_cast<std::uint8_t>(byte - 256));
    }
}

}  // namespace tenvik

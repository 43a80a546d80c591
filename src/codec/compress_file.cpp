#include "bit_coder.hpp"
#include "codec.hpp"

namespace tenvik {

void compress_file(ByteStream& in, ByteStream& out) {
    BitCoder coder(CoderMode::Compress, out);
    int c;
    // Once the output has failed the result is lost anyway; stop reading.
    while (!out.failed() && (c = in.get()) != EOF) {
        coder.encode(0);  // another byte follows
        for (int i = 7; i >= 0; --i) coder.encode((c >> i) & 1);
    }
    coder.encode(1);  // end of the data
    coder.flush();
}

}  // namespace tenvik

// SPDX-License-Identifier: MIT
//
// The C++ interface, streaming: a filter.  `example c < in > out`
// compresses, writing exactly the bytes of `tenvik c in out`;
// `example d < in > out` restores, and fails with status 1 when the input
// was not one whole stream.  Build it as examples/README.md says.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include <tenvik/tenvik.hpp>

int main(int argc, char** argv) {
    const bool compress = argc == 2 && std::strcmp(argv[1], "c") == 0;
    if (!compress && !(argc == 2 && std::strcmp(argv[1], "d") == 0)) {
        std::fputs("usage: example c|d < input > output\n", stderr);
        return 2;
    }
    static std::uint8_t in[1 << 16], out[1 << 16];
    std::size_t from = 0, to = 0;  // in[from, to) is input not yet taken
    bool input_ended = false;
    tenvik::StreamEncoder encoder;
    tenvik::StreamDecoder decoder;
    for (;;) {
        if (from == to && !input_ended) {
            from = 0;
            to = std::fread(in, 1, sizeof in, stdin);
            input_ended = to < sizeof in;  // the end of the input, or an error
        }
        const std::span<const std::uint8_t> chunk(in + from, to - from);
        tenvik::Progress p;
        if (!compress)
            p = decoder.decode(chunk, input_ended, out);
        else if (!chunk.empty())
            p = encoder.encode(chunk, out);
        else
            p = encoder.end(out);  // the end flag and the closing byte
        from += p.consumed;
        std::fwrite(out, 1, p.produced, stdout);
        if (compress ? encoder.ended() : decoder.finished()) break;
    }
    if (std::ferror(stdin) || std::fflush(stdout) != 0 || std::ferror(stdout)) return 1;
    if (!compress && decoder.stream_end() != tenvik::StreamEnd::whole) {
        std::fputs("example: the input was not one whole stream\n", stderr);
        return 1;
    }
    return 0;
}

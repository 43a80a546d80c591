// SPDX-License-Identifier: MIT
//
// Round-trips a buffer through the installed library, one-shot and
// streaming, and checks the one compressed form it is sure of, the verdict
// on the end of the stream, and the version.
#include <cstdio>
#include <string>
#include <vector>

#include <tenvik/tenvik.hpp>

int main() {
    const std::string text = "abc";
    const std::vector<std::uint8_t> data(text.begin(), text.end());
    const std::vector<std::uint8_t> packed = tenvik::compress(data);
    if (packed != std::vector<std::uint8_t>{0xCF, 0x66, 0x40, 0x1F}) return 1;
    if (tenvik::decompress(packed) != data) return 2;
    const auto bounded = tenvik::decompress(packed, 3);
    if (!bounded || bounded->data != data || bounded->end != tenvik::StreamEnd::whole) return 3;
    if (tenvik::decompress(packed, 2)) return 4;

    tenvik::StreamDecoder decoder;
    std::uint8_t out[16];
    const tenvik::Progress p = decoder.decode(packed, true, out);
    if (!decoder.finished() || p.produced != 3 || decoder.stream_bytes_used() != 4) return 5;
    if (tenvik_version_number() != TENVIK_VERSION_NUMBER) return 6;
    // Not one whole stream: the call that returns only the bytes throws.
    try {
        (void)tenvik::decompress(tenvik::ConstBytes(packed.data(), 2));
        return 7;
    } catch (const tenvik::StreamError& e) {
        if (e.end() != tenvik::StreamEnd::past_end) return 8;
    }
    std::puts("round trip ok");
    return 0;
}

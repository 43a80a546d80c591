// SPDX-License-Identifier: MIT
// <tenvik/tenvik.hpp>, compiled as every C++ standard it serves, with every
// warning an error; below C++17 it must stop with its #error.
#include <tenvik/tenvik.hpp>

#include <array>
#include <vector>

int main() {
    const std::vector<std::uint8_t> data = {'a', 'b', 'c'};
    const std::vector<std::uint8_t> packed = tenvik::compress(data);
    std::array<std::uint8_t, 8> room{};
    tenvik::StreamDecoder decoder;
    const tenvik::Progress p = decoder.decode(packed, true, room);
    const std::optional<tenvik::Restored> bounded = tenvik::decompress(packed, 3);
    try {
        (void)tenvik::decompress(tenvik::ConstBytes(packed.data(), 2));
    } catch (const tenvik::StreamError& e) {
        return tenvik::decompress(packed) == data && p.produced == 3 && bounded &&
                       e.end() == tenvik::StreamEnd::past_end
                   ? 0
                   : 1;
    }
    return 2;
}

// SPDX-License-Identifier: MIT
//
// Compresses arbitrary bytes and restores them: the compressed bytes must be
// the reference coder's and within tenvik_compress_bound(), and restoring
// them must give back exactly the input while consuming exactly the
// compressed file, which must test as one whole stream.  The library's
// calls, C and C++, are the same engine and must agree too, and hold exactly
// to the room they are given.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "tenvik/tenvik.h"
#include "tenvik/tenvik.hpp"
#include "reference/memory_file.hpp"
#include "reference/reference_coder.hpp"

namespace {

const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const test_io::Run packed = test_io::run_engine(tenvik::compress_file, data, size);
    if (!packed.sound || packed.consumed != static_cast<long>(size)) std::abort();
    if (packed.output != test_io::run_reference(reference::compress_file, data, size).output)
        std::abort();
    if (packed.output.size() > tenvik_compress_bound(size)) std::abort();

    const test_io::Run restored = test_io::run_engine(
        tenvik::decompress_file, bytes(packed.output), packed.output.size());
    if (!restored.sound || restored.consumed != static_cast<long>(packed.output.size()))
        std::abort();
    if (restored.end != tenvik::StreamEnd::whole) std::abort();
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (restored.output != input) std::abort();

    const std::vector<std::uint8_t> library = tenvik::compress({data, size});
    if (std::string(library.begin(), library.end()) != packed.output) std::abort();
    const std::optional<tenvik::Restored> back = tenvik::decompress(library, size);
    if (!back || back->end != tenvik::StreamEnd::whole ||
        std::string(back->data.begin(), back->data.end()) != input)
        std::abort();
    if (size > 0 && tenvik::decompress(library, size - 1)) std::abort();

    // Room for exactly the compressed bytes is enough; one byte less is an error.
    std::vector<std::uint8_t> room(packed.output.size());
    if (tenvik_compress(room.data(), room.size(), data, size) != room.size()) std::abort();
    if (std::string(room.begin(), room.end()) != packed.output) std::abort();
    if (tenvik_get_error(tenvik_compress(room.data(), room.size() - 1, data, size)) !=
        TENVIK_ERROR_DST_TOO_SMALL)
        std::abort();
    return 0;
}

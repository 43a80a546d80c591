// Compresses arbitrary bytes and restores them: the compressed bytes must be
// the reference coder's, and restoring them must give back exactly the input
// while consuming exactly the compressed file, which must test as one whole
// stream.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.hpp"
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

    const test_io::Run restored = test_io::run_engine(
        tenvik::decompress_file, bytes(packed.output), packed.output.size());
    if (!restored.sound || restored.consumed != static_cast<long>(packed.output.size()))
        std::abort();
    if (restored.end != tenvik::StreamEnd::whole) std::abort();
    if (restored.output != std::string(reinterpret_cast<const char*>(data), size)) std::abort();

    // The library's one-shot call is the same engine and must agree too.
    const std::vector<std::uint8_t> library = tenvik::compress({data, size});
    if (std::string(library.begin(), library.end()) != packed.output) std::abort();
    return 0;
}

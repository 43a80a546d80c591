// Decodes arbitrary bytes: the engine must come to an end, consume no more
// than the input holds, and agree byte for byte and count for count with the
// reference coder, and its verdict on whether the input was one whole stream
// must be the one that the reference's plain count of reads gives.  (A run
// that does not end shows up as a timeout.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "tenvik/tenvik.hpp"
#include "reference/memory_file.hpp"
#include "reference/reference_coder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const test_io::Run ours = test_io::run_engine(tenvik::decompress_file, data, size);
    if (!ours.sound) std::abort();
    if (ours.consumed < 0 || static_cast<std::size_t>(ours.consumed) > size) std::abort();
    const test_io::Run ref =
        test_io::run_reference(reference::decompress_counting_reads, data, size);
    if (ours.consumed != ref.consumed || ours.output != ref.output) std::abort();
    if (!ours.end || ours.end != ref.end) std::abort();

    // The library's one-shot call is the same engine and must agree too.
    const std::vector<std::uint8_t> restored = tenvik::decompress({data, size});
    if (std::string(restored.begin(), restored.end()) != ours.output) std::abort();
    return 0;
}

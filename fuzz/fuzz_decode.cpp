// SPDX-License-Identifier: MIT
//
// Decodes arbitrary bytes: the engine must come to an end, consume no more
// than the input holds, and agree byte for byte and count for count with the
// reference coder, and its verdict on whether the input was one whole stream
// must be the one that the reference's plain count of reads gives.  The
// library's calls, C and C++, are the same engine and must agree too, and
// hold exactly to the room they are given.  (A run that does not end shows
// up as a timeout.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "tenvik/tenvik.h"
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

    const std::optional<tenvik::Restored> restored = tenvik::decompress({data, size}, SIZE_MAX);
    if (!restored || std::string(restored->data.begin(), restored->data.end()) != ours.output)
        std::abort();
    if (restored->end != ref.end) std::abort();

    // Room for exactly the output is enough; one byte less is an error.
    std::vector<std::uint8_t> room(ref.output.size());
    tenvik_stream_end end = TENVIK_STREAM_UNFINISHED;
    const std::size_t n = tenvik_decompress_with_end(room.data(), room.size(), data, size, &end);
    if (n != room.size() || std::string(room.begin(), room.end()) != ref.output) std::abort();
    if (static_cast<tenvik::StreamEnd>(end) != *ref.end) std::abort();
    if (!room.empty() &&
        tenvik_get_error(tenvik_decompress(room.data(), room.size() - 1, data, size)) !=
            TENVIK_ERROR_DST_TOO_SMALL)
        std::abort();
    // The call that returns only the bytes gives them for a whole stream and
    // fails with the verdict's own error for anything else.
    const std::size_t bytes_only = tenvik_decompress(room.data(), room.size(), data, size);
    const tenvik_error expected = end == TENVIK_STREAM_WHOLE      ? TENVIK_ERROR_NONE
                                  : end == TENVIK_STREAM_PAST_END ? TENVIK_ERROR_STREAM_PAST_END
                                                                  : TENVIK_ERROR_STREAM_BEFORE_END;
    if (tenvik_get_error(bytes_only) != expected) std::abort();
    if (expected == TENVIK_ERROR_NONE && bytes_only != room.size()) std::abort();
    return 0;
}

// Decodes arbitrary bytes: the engine must come to an end, consume no more
// than the input holds, and agree byte for byte and count for count with the
// reference coder.  (A run that does not end shows up as a timeout.)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "tenvik/tenvik.hpp"
#include "reference/memory_file.hpp"
#include "reference/reference_coder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int in_fd = test_io::memory_file(data, size);
    const int out_fd = ::memfd_create("tenvik-fuzz-out", MFD_CLOEXEC);
    std::string output;
    long consumed;
    {
        tenvik::ByteStream in(in_fd);
        tenvik::ByteStream out(out_fd);
        tenvik::decompress_file(in, out);
        out.flush();
        if (in.failed() || out.failed()) std::abort();
        consumed = static_cast<long>(in.position());
        if (out.position() != static_cast<std::int64_t>(test_io::contents(out_fd).size())) std::abort();
        output = test_io::contents(out_fd);
    }
    ::close(in_fd);
    ::close(out_fd);

    if (consumed < 0 || static_cast<std::size_t>(consumed) > size) std::abort();
    const test_io::ReferenceRun ref = test_io::run_reference(reference::decompress_file, data, size);
    if (consumed != ref.consumed || output != ref.output) std::abort();

    // The library's one-shot call is the same engine and must agree too.
    const std::vector<std::uint8_t> restored = tenvik::decompress({data, size});
    if (std::string(restored.begin(), restored.end()) != output) std::abort();
    return 0;
}

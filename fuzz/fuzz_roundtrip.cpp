// Compresses arbitrary bytes and restores them: the compressed bytes must be
// the reference coder's, and restoring them must give back exactly the input
// while consuming exactly the compressed file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/codec.hpp"
#include "tenvik/tenvik.hpp"
#include "reference/memory_file.hpp"
#include "reference/reference_coder.hpp"

namespace {

std::string run_engine(void (*routine)(tenvik::ByteStream&, tenvik::ByteStream&),
                       const std::uint8_t* data, std::size_t size, long* consumed) {
    const int in_fd = test_io::memory_file(data, size);
    const int out_fd = ::memfd_create("tenvik-fuzz-out", MFD_CLOEXEC);
    std::string output;
    {
        tenvik::ByteStream in(in_fd);
        tenvik::ByteStream out(out_fd);
        routine(in, out);
        out.flush();
        if (in.failed() || out.failed()) std::abort();
        *consumed = static_cast<long>(in.position());
        output = test_io::contents(out_fd);
        if (out.position() != static_cast<std::int64_t>(output.size())) std::abort();
    }
    ::close(in_fd);
    ::close(out_fd);
    return output;
}

const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    long read = 0;
    const std::string packed = run_engine(tenvik::compress_file, data, size, &read);
    if (read != static_cast<long>(size)) std::abort();
    if (packed != test_io::run_reference(reference::compress_file, data, size).output) std::abort();

    const std::string restored =
        run_engine(tenvik::decompress_file, bytes(packed), packed.size(), &read);
    if (read != static_cast<long>(packed.size())) std::abort();
    if (restored != std::string(reinterpret_cast<const char*>(data), size)) std::abort();

    // The library's one-shot call is the same engine and must agree too.
    const std::vector<std::uint8_t> library = tenvik::compress({data, size});
    if (std::string(library.begin(), library.end()) != packed) std::abort();
    return 0;
}

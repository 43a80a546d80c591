// Anonymous in-memory files, so that the fuzz targets and the library tests
// drive the engine and the reference coder
// through the very same descriptors and streams that the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace test_io {

// A memfd holding `data`, positioned at its start.
inline int memory_file(const std::uint8_t* data, std::size_t size) {
    const int fd = ::memfd_create("tenvik-fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

inline std::string contents(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) std::abort();
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    if (::pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    return bytes;
}

// What the reference coder makes of `data` in one direction, and how much of
// its input it consumed.
struct ReferenceRun {
    std::string output;
    long consumed;
};

template <typename Routine>
ReferenceRun run_reference(Routine routine, const std::uint8_t* data, std::size_t size) {
    FILE* in = ::fdopen(memory_file(data, size), "rb");
    FILE* out = ::fdopen(::memfd_create("tenvik-fuzz-ref", MFD_CLOEXEC), "w+b");
    if (in == nullptr || out == nullptr) std::abort();
    routine(in, out);
    ReferenceRun run{"", std::ftell(in)};
    std::fflush(out);
    run.output = contents(::fileno(out));
    std::fclose(in);
    std::fclose(out);
    return run;
}

}  // namespace test_io

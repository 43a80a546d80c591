// Anonymous in-memory files, so that the fuzz targets and the in-process
// tests drive the engine and the reference coder through real descriptors,
// the engine through the very streams that the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "codec/codec.hpp"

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

// What a coder made of `data` in one direction, and how much of its input it
// consumed (the first count of the run report).
struct Run {
    std::string output;
    long consumed;
    // The engine's streams met no error, and its output count is the bytes
    // that reached the file.  Always true of the reference coder.
    bool sound = true;
};

inline Run run_reference(void (*routine)(FILE*, FILE*), const std::uint8_t* data,
                         std::size_t size) {
    FILE* in = ::fdopen(memory_file(data, size), "rb");
    FILE* out = ::fdopen(::memfd_create("tenvik-ref-out", MFD_CLOEXEC), "w+b");
    if (in == nullptr || out == nullptr) std::abort();
    routine(in, out);
    Run run{"", std::ftell(in)};
    std::fflush(out);
    run.output = contents(::fileno(out));
    std::fclose(in);
    std::fclose(out);
    return run;
}

// The same through the engine's file routines, over the descriptors and
// streams that the program uses.
inline Run run_engine(void (*routine)(tenvik::ByteStream&, tenvik::ByteStream&),
                      const std::uint8_t* data, std::size_t size) {
    const int in_fd = memory_file(data, size);
    const int out_fd = ::memfd_create("tenvik-engine-out", MFD_CLOEXEC);
    if (out_fd < 0) std::abort();
    Run run{"", 0};
    {
        tenvik::ByteStream in(in_fd);
        tenvik::ByteStream out(out_fd);
        routine(in, out);
        out.flush();
        run.consumed = static_cast<long>(in.position());
        run.output = contents(out_fd);
        run.sound = !in.failed() && !out.failed() &&
                    out.position() == static_cast<std::int64_t>(run.output.size());
    }
    ::close(in_fd);
    ::close(out_fd);
    return run;
}

}  // namespace test_io

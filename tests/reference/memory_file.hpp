// SPDX-License-Identifier: MIT
// Anonymous in-memory files, so that the fuzz targets and the in-process
// tests drive the engine and the reference coder through real descriptors,
// the engine through the very streams that the program uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>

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
    // Decoding: whether the input was one whole stream.
    std::optional<tenvik::StreamEnd> end;
};

// A reference routine that returns its count of reads is a decoder; its
// verdict on the input comes from that plain count and the input's length,
// independently of how the engine reaches its own.
template <class Routine>
inline Run run_reference(Routine routine, const std::uint8_t* data, std::size_t size) {
    FILE* in = ::fdopen(memory_file(data, size), "rb");
    FILE* out = ::fdopen(::memfd_create("tenvik-ref-out", MFD_CLOEXEC), "w+b");
    if (in == nullptr || out == nullptr) std::abort();
    std::optional<tenvik::StreamEnd> end;
    if constexpr (std::is_void_v<std::invoke_result_t<Routine, FILE*, FILE*>>) {
        routine(in, out);
    } else {
        const long reads = routine(in, out);
        const long whole = static_cast<long>(size) + 3;  // every byte and three past the end
        end = reads == whole  ? tenvik::StreamEnd::whole
              : reads > whole ? tenvik::StreamEnd::past_end
                              : tenvik::StreamEnd::before_end;
    }
    Run run{"", std::ftell(in), true, end};
    std::fflush(out);
    run.output = contents(::fileno(out));
    std::fclose(in);
    std::fclose(out);
    return run;
}

// The same through the engine's file routines, over the descriptors and
// streams that the program uses.
template <class Routine>
inline Run run_engine(Routine routine, const std::uint8_t* data, std::size_t size) {
    const int in_fd = memory_file(data, size);
    const int out_fd = ::memfd_create("tenvik-engine-out", MFD_CLOEXEC);
    if (out_fd < 0) std::abort();
    Run run{"", 0, true, std::nullopt};
    {
        tenvik::ByteStream in(in_fd);
        tenvik::ByteStream out(out_fd);
        if constexpr (std::is_void_v<std::invoke_result_t<Routine, tenvik::ByteStream&,
                                                          tenvik::ByteStream&>>)
            routine(in, out);
        else
            run.end = routine(in, out);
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

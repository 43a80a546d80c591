// SPDX-License-Identifier: MIT
// Block-buffered byte streams over file descriptors.
//
// The coder moves one byte at a time, so both directions go through a buffer
// that is filled or drained a block at a time with read(2) and write(2).  The
// stream keeps the two facts that the rest of the program needs and that a
// block read would otherwise blur:
//
//  * position(): for a stream being read, the number of bytes the coder has
//    taken, not how far the buffer has read ahead; for a stream being
//    written, every byte handed to it, buffered ones included.  These are the
//    counts of the run report, exact for pipes and terminals too.
//  * error: the first errno that a read or write met.  A read error ends the
//    input just as its end does, so the coder finishes normally and the
//    caller decides what the failure means; once a write has failed, further
//    output is counted but dropped.
//
// Besides get() and put() for one byte at a time, the block coders work on
// the buffer itself: a reader takes the unread bytes [data(), data() +
// available()) and says how many it used with consume(); a writer asks for
// room(), makes it with make_room(), writes at write_data() and hands the
// bytes over with commit().  The counts above stay exact either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tenvik {

struct ByteStream {
    static constexpr std::size_t buffer_size = std::size_t{1} << 16;

    int fd;
    std::size_t pos = 0;   // reading: next byte to hand out; writing: bytes held
    std::size_t end = 0;   // reading: bytes held in buf
    std::int64_t base = 0; // bytes that went through buf before its present content
    int error = 0;         // first errno met, 0 while all is well
    bool at_end = false;   // reading: the end of the input (or an error) was met
    std::uint8_t buf[buffer_size];

    explicit ByteStream(int descriptor) : fd(descriptor) {}
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // The next byte of the input, or EOF at its end or after a read error.
    // The end is sticky: once met, the descriptor is not asked again, so a
    // terminal is not read past the end-of-file the user typed.
    int get() {
        if (pos == end && !refill()) return EOF;
        return buf[pos++];
    }

    void put(std::uint8_t byte) {
        if (pos == buffer_size) drain();
        buf[pos++] = byte;
    }

    // Reading, a block at a time.  fill() reads the next block when every
    // byte held has been taken; it returns false at the end of the input.
    const std::uint8_t* data() const { return buf + pos; }
    std::size_t available() const { return end - pos; }
    void consume(std::size_t n) { pos += n; }
    bool fill() { return pos != end || refill(); }

    // Writing, a block at a time.  make_room() hands the buffer to the
    // descriptor so that at least `n` (at most buffer_size) bytes fit.
    std::uint8_t* write_data() { return buf + pos; }
    std::size_t room() const { return buffer_size - pos; }
    void make_room(std::size_t n) {
        if (room() < n) drain();
    }
    void commit(std::size_t n) { pos += n; }

    // Reading: bytes taken by the coder.  Writing: bytes handed to the stream.
    std::int64_t position() const { return base + static_cast<std::int64_t>(pos); }

    // Writes out everything buffered; the outcome lands in `error`.
    void flush() { drain(); }

    bool failed() const { return error != 0; }

private:
    bool refill();
    void drain();
};

}  // namespace tenvik

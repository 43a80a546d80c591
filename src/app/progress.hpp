// SPDX-License-Identifier: MIT
// A progress line on a terminal for runs long enough to make a user wonder.
//
// Scripts see nothing of it: when standard error is not a terminal the meter
// does nothing at all (no thread, no output).  On a terminal a background
// thread wakes four times a second and, once the run has lasted a second,
// draws one line on standard error:
//
//     tenvik: 42% 26.9 of 64.0 MB, 18.3 MB/s, 2 s left
//
// The coder is not asked how far it has come; the thread reads the input's
// file offset instead, which the block reads of the input move a block ahead
// of the coder.  That is near enough for a progress line, and it keeps the
// coding loop free of any shared counter.  An input without an offset (a
// pipe) falls back to the output's offset, and with neither no line is drawn.
// A job in the background of its terminal draws nothing.
//
// stop() joins the thread and erases the line, so whatever is printed next
// (the report or an error message) stands alone on the terminal.  A run killed
// by a signal dies without stopping the meter; the handler only needs the
// main thread, since the meter's thread holds every signal blocked.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <pthread.h>

namespace tenvik {

class ProgressMeter {
public:
    // Starts the meter for a run coding from `input_fd` into `output_fd`, if
    // standard error is a terminal.  Both descriptors must stay open until
    // stop().  The percentage needs the input to be a regular file.
    ProgressMeter(int input_fd, int output_fd);
    ~ProgressMeter() { stop(); }
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    // Ends the meter and erases its line.  Safe to call more than once.
    void stop();

    // Erases the line if one is shown; async-signal-safe, for an interrupt
    // handler, since a run killed by a signal never reaches stop().
    static void erase_from_signal();

private:
    static void* run(void* self);
    void draw(double seconds);

    int watched_fd = -1;          // the descriptor whose offset is shown
    bool watching_input = true;   // else the output's
    std::int64_t input_size = -1; // -1: not a regular file
    std::int64_t start_ms = 0;
    bool running = false;  // the thread was started and not yet joined
    bool stopping = false; // guarded by mutex
    pthread_t thread{};
    std::mutex mutex;
    std::condition_variable wake;
};

// The text of one progress line, without a line end, cut to `width` columns.
// `done` is the bytes done so far, `total` the input's length or -1 when not
// known, `reading` whether `done` counts input (else output) bytes, and
// `seconds` the time since the run began.  Returns the length written.
std::size_t format_progress(char* line, std::size_t capacity, std::int64_t done,
                            std::int64_t total, bool reading, double seconds,
                            std::size_t width);

}  // namespace tenvik

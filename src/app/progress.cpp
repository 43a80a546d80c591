// SPDX-License-Identifier: MIT
#include "progress.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run_report.hpp"

namespace tenvik {

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(250);
constexpr double quiet_seconds = 1.0;  // a shorter run never shows a line
constexpr char erase_line[] = "\r\033[K";

// Whether a line stands on the terminal.  Set by the meter's thread; read by
// stop() once the thread is joined, and by erase_from_signal at any time.
volatile std::sig_atomic_t line_shown = 0;

// Has a file offset that moves as the file is read or written.
bool has_offset(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

void write_all(const char* text, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n > 0) {
            text += n;
            length -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // a terminal that refuses the line loses it; the run goes on
        }
    }
}

std::size_t terminal_width() {
    winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Appends to line[0..capacity) at `used`, never past the end; returns the new
// length.  Declared as printf-like so that every call's format is checked.
[[gnu::format(printf, 4, 5)]] std::size_t append(char* line, std::size_t capacity,
                                                 std::size_t used, const char* format, ...) {
    if (used + 1 >= capacity) return used;
    std::va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line + used, capacity - used, format, args);
    va_end(args);
    if (n < 0) return used;
    return std::min(used + static_cast<std::size_t>(n), capacity - 1);
}

std::size_t append_time_left(char* line, std::size_t capacity, std::size_t used, double seconds) {
    // A stalled run can promise any length of time; more than a hundred
    // thousand hours is shown as that many, and the conversion to an integer
    // stays in range (64-bit whatever long is).
    constexpr double longest = 1e5 * 3600;
    const std::int64_t s = static_cast<std::int64_t>(std::min(seconds, longest) + 0.5);
    if (s < 60) return append(line, capacity, used, ", %" PRId64 " s left", s);
    if (s < 3600)
        return append(line, capacity, used, ", %" PRId64 " min %02" PRId64 " s left", s / 60,
                      s % 60);
    return append(line, capacity, used, ", %" PRId64 " h %02" PRId64 " min left", s / 3600,
                  s / 60 % 60);
}

// A job in the background of its terminal keeps quiet rather than scribble
// over what the user is typing.  A terminal that is not the controlling one
// (stderr sent to another terminal) has no foreground to ask about.
bool in_background() {
    const pid_t foreground = ::tcgetpgrp(STDERR_FILENO);
    return foreground != -1 && foreground != ::getpgrp();
}

}  // namespace

std::size_t format_progress(char* line, std::size_t capacity, std::int64_t done,
                            std::int64_t total, bool reading, double seconds,
                            std::size_t width) {
    if (capacity == 0) return 0;
    line[0] = '\0';
    constexpr double mb = 1e6;
    std::size_t used = append(line, capacity, 0, "tenvik: ");
    const bool known = reading && total > 0;
    if (known) {
        if (done > total) done = total;  // the decoder looks a little past the end
        used = append(line, capacity, used, "%d%% %.1f of %.1f MB",
                      static_cast<int>(100 * done / total), static_cast<double>(done) / mb,
                      static_cast<double>(total) / mb);
    } else {
        used = append(line, capacity, used, "%.1f MB %s", static_cast<double>(done) / mb,
                      reading ? "read" : "written");
    }
    if (seconds > 0 && done > 0) {
        const double rate = static_cast<double>(done) / seconds;
        used = append(line, capacity, used, ", %.1f MB/s", rate / mb);
        if (known) used = append_time_left(line, capacity, used, static_cast<double>(total - done) / rate);
    }
    // One column short of the width, so that the cursor never wraps to a
    // new line that the next "\r" could not reach.
    const std::size_t limit = width > 1 ? width - 1 : 1;
    if (used > limit) {
        used = limit;
        line[used] = '\0';
    }
    return used;
}

ProgressMeter::ProgressMeter(int input_fd, int output_fd) {
    if (::isatty(STDERR_FILENO) != 1) return;  // not a terminal: no thread, no output
    struct stat info {};
    if (::fstat(input_fd, &info) == 0 && S_ISREG(info.st_mode))
        input_size = static_cast<std::int64_t>(info.st_size);
    if (has_offset(input_fd)) {
        watched_fd = input_fd;
    } else if (has_offset(output_fd)) {
        watched_fd = output_fd;
        watching_input = false;
    } else {
        return;  // nothing to measure, so nothing to show
    }
    start_ms = run_clock_ms();

    // The thread holds every signal blocked, so an interrupt always reaches
    // the main thread, whose handler removes the output and ends the process.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    running = pthread_create(&thread, nullptr, &ProgressMeter::run, this) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    // A thread that cannot be started costs the user the line, nothing more.
}

void ProgressMeter::stop() {
    if (!running) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    pthread_join(thread, nullptr);
    running = false;
    if (line_shown) write_all(erase_line, sizeof erase_line - 1);
    line_shown = 0;
}

void ProgressMeter::erase_from_signal() {
    // write(2) is async-signal-safe; the meter's thread may still be drawing,
    // but the process ends as soon as the handler returns.
    if (line_shown && ::write(STDERR_FILENO, erase_line, sizeof erase_line - 1) < 0) {
        // Nothing to be done about a terminal that is gone.
    }
}

void* ProgressMeter::run(void* self) {
    auto& meter = *static_cast<ProgressMeter*>(self);
    std::unique_lock<std::mutex> lock(meter.mutex);
    while (!meter.wake.wait_for(lock, redraw_interval, [&] { return meter.stopping; })) {
        const double seconds = static_cast<double>(run_clock_ms() - meter.start_ms) / 1000.0;
        if (seconds < quiet_seconds) continue;
        lock.unlock();  // a slow terminal must not hold up stop()
        meter.draw(seconds);
        lock.lock();
    }
    return nullptr;
}

void ProgressMeter::draw(double seconds) {
    if (in_background()) return;
    const off_t offset = ::lseek(watched_fd, 0, SEEK_CUR);
    if (offset < 0) return;
    char text[160];
    std::memcpy(text, erase_line, 1);  // "\r": back to the start of our line
    std::size_t length = 1 + format_progress(text + 1, sizeof text - 4, offset, input_size,
                                             watching_input, seconds, terminal_width());
    std::memcpy(text + length, erase_line + 1, 3);  // clear what a longer line left
    length += 3;
    write_all(text, length);
    line_shown = 1;
}

}  // namespace tenvik

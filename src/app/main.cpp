// SPDX-License-Identifier: MIT
// tenvik: compress or restore one file.
//
//     tenvik c input output    compress input into output
//     tenvik d input output    restore into output the bytes compressed in input
//
// This file is the program's policy: which command lines are accepted, what
// is said when something goes wrong, and which exit status a run ends with.
// A completed run prints one report line and exits 0.  Any failure prints
// "name: reason" on standard error, leaves the output's name as it was and
// exits 1, because a compressed file carries no check that would later tell
// a truncated one from a whole one: the output is written beside its final
// name and only a whole one is renamed over it (files.hpp, output_guard.hpp).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/uio.h>
#include <unistd.h>

#include "codec/codec.hpp"
#include "files.hpp"
#include "output_guard.hpp"
#include "progress.hpp"
#include "run_report.hpp"

namespace {

constexpr char usage_text[] =
    "To compress:   tenvik c input output\n"
    "To decompress: tenvik d input output\n";

[[noreturn]] void refuse_usage() {
    std::fputs(usage_text, stdout);
    std::exit(1);
}

// The perror(3) form: "name: text", or the text alone for an empty name.
// One writev(2) of the whole line, as unbuffered stderr would do, but with
// next to no stack: a run that fails for want of memory can say so too.
void print_error(const char* name, const char* text) {
    char separator[] = ": ";
    char line_end[] = "\n";
    iovec parts[] = {{const_cast<char*>(name), std::strlen(name)},
                     {separator, sizeof separator - 1},
                     {const_cast<char*>(text), std::strlen(text)},
                     {line_end, sizeof line_end - 1}};
    const int skip = *name == '\0' ? 2 : 0;  // no name, no colon
    while (::writev(STDERR_FILENO, parts + skip, 4 - skip) < 0 && errno == EINTR) {
    }
}

// A completed restore whose input was not exactly one whole stream still
// ends with status 0 and the same bytes, since scripts and callers rely on
// that; but the person restoring is told, because the output may be wrong.
void warn_about_stream_end(const char* input_name, tenvik::StreamEnd end) {
    switch (end) {
    case tenvik::StreamEnd::whole:
        return;
    case tenvik::StreamEnd::past_end:
        print_error(input_name,
                    "compressed stream runs past the end of the file (truncated or damaged); "
                    "the output is likely wrong from about where the file ends");
        return;
    case tenvik::StreamEnd::before_end:
        print_error(input_name,
                    "compressed stream ends before the end of the file; the bytes after it "
                    "are not part of it (if nothing was meant to follow it, it is damaged)");
        return;
    }
}

[[noreturn]] void fail(const char* name, int error) {
    tenvik::remove_incomplete_output();
    print_error(name, std::strerror(error));
    std::exit(1);
}

// The program allocates nothing on its way, but should anything ever fail
// to get memory, the run fails as any other would, rather than abort with
// an exception that there is no memory to throw.
[[noreturn]] void out_of_memory() { fail("tenvik", ENOMEM); }

}  // namespace

int main(int argc, char** argv) {
    if (const int error = tenvik::open_standard_descriptors()) fail("/dev/null", error);
    std::set_new_handler(out_of_memory);
    // The stream buffers live in this frame; under a tight address-space
    // limit the stack may not grow to hold them and what the run calls.
    if (!tenvik::reserve_stack()) out_of_memory();
    if (argc != 4) refuse_usage();
    const char mode = argv[1][0];
    if (mode != 'c' && mode != 'd') refuse_usage();
    const char* const input_name = argv[2];
    const char* const output_name = argv[3];

    const long start_ms = tenvik::run_clock_ms();
    tenvik::install_signal_handlers();
    tenvik::set_interrupt_hook(tenvik::ProgressMeter::erase_from_signal);

    struct stat input_info {};
    const int input_fd = tenvik::open_input(input_name, input_info);
    if (input_fd < 0) fail(input_name, errno);

    tenvik::OutputFile output = tenvik::open_output(output_name, input_info);
    if (output.same_as_input) {
        print_error(output_name, "Input and output are the same file");
        return 1;
    }
    if (output.fd < 0) fail(output_name, output.error);

    // Both buffers live here, in automatic storage, for the whole run.
    tenvik::ByteStream in(input_fd);
    tenvik::ByteStream out(output.fd);
    tenvik::ProgressMeter meter(input_fd, output.fd);  // draws only on a terminal
    tenvik::StreamEnd end = tenvik::StreamEnd::whole;
    if (mode == 'c')
        tenvik::compress_file(in, out);
    else
        end = tenvik::decompress_file(in, out);
    meter.stop();  // the line is gone before anything else is printed

    const std::int64_t input_count = in.position();
    const std::int64_t output_count = out.position();
    // The time covers opening and coding, not the final flush to the disk.
    const long end_ms = tenvik::run_clock_ms();

    if (in.failed()) fail(input_name, in.error);
    out.flush();
    if (out.failed()) fail(output_name, out.error);
    if (const int error = tenvik::complete_output(output)) fail(output_name, error);

    // The run completed: the output is whole under its name.  Now report,
    // on standard error when standard output is the output itself.
    warn_about_stream_end(input_name, end);
    tenvik::print_report(output.is_stdout ? stderr : stdout, input_name, input_count,
                         output_name, output_count, start_ms, end_ms);
    return 0;
}

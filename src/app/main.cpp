// tenvik: compress or restore one file.
//
//     tenvik c input output    compress input into output
//     tenvik d input output    restore into output the bytes compressed in input
//
// This file is the program's policy: which command lines are accepted, what
// is said when something goes wrong, and which exit status a run ends with.
// A completed run prints one report line and exits 0.  Any failure prints
// "name: reason" on standard error, removes an incomplete output file and
// exits 1, because a compressed file carries no check that would later tell
// a truncated one from a whole one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
void print_error(const char* name, const char* text) {
    if (*name != '\0')
        std::fprintf(stderr, "%s: %s\n", name, text);
    else
        std::fprintf(stderr, "%s\n", text);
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) refuse_usage();
    const char mode = argv[1][0];
    if (mode != 'c' && mode != 'd') refuse_usage();
    const char* const input_name = argv[2];
    const char* const output_name = argv[3];

    const long start_ms = tenvik::run_clock_ms();
    tenvik::install_interrupt_handlers();
    tenvik::set_interrupt_hook(tenvik::ProgressMeter::erase_from_signal);

    struct stat input_info {};
    const int input_fd = tenvik::open_input(input_name, input_info);
    if (input_fd < 0) fail(input_name, errno);

    tenvik::OutputFile output;
    {
        tenvik::InterruptsHeld hold;
        output = tenvik::open_output(output_name, input_info);
        if (output.fd >= 0 && output.regular)
            tenvik::guard_output(output_name, output.fd, output.named);
    }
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
    if (::close(output.fd) != 0) fail(output_name, errno);
    tenvik::keep_output();

    warn_about_stream_end(input_name, end);
    tenvik::print_report(input_name, input_count, output_name, output_count, start_ms, end_ms);
    return 0;
}

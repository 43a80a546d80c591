// SPDX-License-Identifier: MIT
// tenvik: compress or restore one file.
//
//     tenvik c input output    compress input into output
//     tenvik d input output    restore into output the bytes compressed in input
//
// This file is the program's policy: which command lines are accepted, what
// is said when something goes wrong, and which exit status a run ends with.
// A completed run prints one report line and exits 0.  Any failure prints
// "name: reason" on standard error, leaves a named output as it was and
// exits 1, because a compressed file carries no check that would later tell
// a truncated one from a whole one: the output is written beside its final
// name and only a whole one is renamed over it (output_file.hpp,
// output_guard.hpp).  The one exception is a file written in place whose
// final copy from its stage failed part way: the message then says where
// the stage, with the whole new content, is kept (stage.hpp).
// A restore whose input was not exactly one whole stream is such a failure.
// Standard input and output are used as the descriptors they are
// (descriptors.hpp); what reached standard output stays there.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <new>
#include <variant>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "codec/codec.hpp"
#include "descriptors.hpp"
#include "file_identity.hpp"
#include "input_file.hpp"
#include "messages.hpp"
#include "output_file.hpp"
#include "output_guard.hpp"
#include "progress.hpp"
#include "run_report.hpp"
#include "shown_names.hpp"
#include "size_change.hpp"
#include "stack_reserve.hpp"

namespace {

[[noreturn]] void refuse_usage() {
    std::fputs(tenvik::messages::usage, stdout);
    std::exit(1);
}

// Room for a name as shown, what is not plain text escaped (shown_names.hpp):
// static, as the program's other buffers, for a small stack.  Any name that
// the run could open fits, each byte taking at most four.
constexpr std::size_t shown_room = 4 * PATH_MAX + 1;
char shown_error_name[shown_room];

// The perror(3) form: "name: text", or the text alone for an empty name,
// the name's controls and non-UTF-8 bytes escaped; with `kept`, the path of a stage
// that holds the whole new content of a file written in place, told after
// the text.  One writev(2) of the whole line, as unbuffered stderr would
// do, but with next to no stack: a run that fails for want of memory can
// say so too.
void print_error(const char* raw_name, const char* text, const char* raw_kept = nullptr) {
    static char shown_kept[shown_room];
    const char* const name = tenvik::shown_name(raw_name, shown_error_name, sizeof shown_error_name);
    const char* const kept =
        raw_kept != nullptr ? tenvik::shown_name(raw_kept, shown_kept, sizeof shown_kept) : "";
    char separator[] = ": ";
    char line_end[] = "\n";
    iovec parts[] = {{const_cast<char*>(name), std::strlen(name)},
                     {separator, sizeof separator - 1},
                     {const_cast<char*>(text), std::strlen(text)},
                     {const_cast<char*>(tenvik::messages::kept_in),
                      raw_kept != nullptr ? sizeof tenvik::messages::kept_in - 1 : 0},
                     {const_cast<char*>(kept), std::strlen(kept)},
                     {line_end, sizeof line_end - 1}};
    const int skip = *name == '\0' ? 2 : 0;  // no name, no colon
    while (::writev(STDERR_FILENO, parts + skip, 6 - skip) < 0 && errno == EINTR) {
    }
}

// A restore whose input was not exactly one whole stream has failed: a
// whole stream always reads to exactly its end (stream_end.hpp), so this
// never flags one that the compressor wrote, and the bytes restored from
// anything else are likely wrong (messages.hpp words the verdicts).
const char* stream_end_failure(tenvik::StreamEnd end) {
    switch (end) {
    case tenvik::StreamEnd::whole:
        return nullptr;
    case tenvik::StreamEnd::past_end:
        return tenvik::messages::stream_past_end;
    case tenvik::StreamEnd::before_end:
        return tenvik::messages::stream_before_end;
    }
    return nullptr;
}

[[noreturn]] void fail_with(const char* name, const char* text) {
    tenvik::remove_incomplete_output();
    print_error(name, text);
    std::exit(1);
}

[[noreturn]] void fail(const char* name, int error) { fail_with(name, std::strerror(error)); }

// A file to be written in place for which no stage could be made anywhere:
// it is not written at all.
[[noreturn]] void fail_unstaged(const char* name, int error) {
    static char text[256];
    std::snprintf(text, sizeof text, tenvik::messages::unstaged, std::strerror(error));
    fail_with(name, text);
}

// The output was refused, nothing of it made: the message its refusal names.
[[noreturn]] void fail_refused(const char* name, const tenvik::Refusal& refusal) {
    switch (refusal.message) {
    case tenvik::RefusalMessage::same_as_input:
        print_error(name, tenvik::messages::same_file);
        std::exit(1);
    case tenvik::RefusalMessage::no_stage:
        fail_unstaged(name, refusal.error);
    case tenvik::RefusalMessage::system_text:
        break;
    }
    fail(name, refusal.error);
}

// The output could not be completed: the run fails, saying where the whole
// new content is kept if the old file was already written over, or that the
// new output took its name but may not keep it through a power cut.
[[noreturn]] void fail_to_complete(const tenvik::OutputFile& output, const char* name, int error) {
    const auto* const replacing = std::get_if<tenvik::ReplacingOutput>(&output.as);
    if (replacing != nullptr && replacing->renamed) {
        // The new output is whole under its name, but its name may not
        // outlive a power cut; the old file is gone either way.
        static char text[128];
        std::snprintf(text, sizeof text, tenvik::messages::not_synced,
                      replacing->over_old ? tenvik::messages::replaced : tenvik::messages::created,
                      std::strerror(error));
        fail_with(name, text);
    }
    tenvik::remove_incomplete_output();
    print_error(name, std::strerror(error), tenvik::kept_stage(output));
    std::exit(1);
}

// Whether the descriptor `fd` is open on the file `file`.
bool same_file(int fd, const struct stat& file) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && tenvik::same_inode(info, file);
}

// Which standard streams hold the data too, so that nothing else may be
// written there: a report or a warning in the restored bytes would corrupt
// them.  A terminal only shows what it is given, and /dev/null keeps
// nothing, so neither counts; nor does a file of the run's own making (a
// temporary file, a stage), which is nobody else's.
struct StreamsHolding {
    bool out = false;
    bool err = false;
};

StreamsHolding streams_holding(const tenvik::OutputFile& output) {
    using tenvik::OutputKind;
    StreamsHolding holding;
    if (output.kind() == OutputKind::Replacing || output.kind() == OutputKind::InPlace) return holding;
    struct stat info {};
    if (::fstat(output.fd(), &info) != 0 || S_ISCHR(info.st_mode)) return holding;
    // A file that the run opened by its name is never standard output: a
    // name of that file is taken as the inherited descriptor
    // (descriptors.hpp).
    holding.out = output.kind() == OutputKind::Inherited && same_file(STDOUT_FILENO, info);
    holding.err = same_file(STDERR_FILENO, info);
    return holding;
}

// Where the report line goes: standard output, unless that is where the data
// went; then standard error, unless that holds the data too (2>&1).
std::FILE* report_destination(const StreamsHolding& holding) {
    if (!holding.out) return stdout;
    return holding.err ? nullptr : stderr;
}

// The program allocates nothing on its way, but should anything ever fail
// to get memory, the run fails as any other would, rather than abort with
// an exception that there is no memory to throw.
[[noreturn]] void out_of_memory() { fail("tenvik", ENOMEM); }

}  // namespace

int main(int argc, char** argv) {
    if (const int error = tenvik::open_standard_descriptors()) fail("/dev/null", error);
    std::set_new_handler(out_of_memory);
    // Under a tight address-space limit the stack may not grow to hold what
    // the run calls; better to say so now than crash with the output open.
    if (!tenvik::reserve_stack()) out_of_memory();
    if (argc != 4) refuse_usage();
    const char mode = argv[1][0];
    if (mode != 'c' && mode != 'd') refuse_usage();
    const char* const input_name = argv[2];
    const char* const output_name = argv[3];

    const std::int64_t start_ms = tenvik::run_clock_ms();
    tenvik::install_signal_handlers();
    tenvik::set_interrupt_hook(tenvik::ProgressMeter::erase_from_signal);

    struct stat input_info {};
    bool input_inherited = false;
    int input_fd = -1;
    if (const int error = tenvik::open_input(input_name, input_info, input_inherited, input_fd))
        fail(input_name, error);
    const tenvik::InputSize input_size = tenvik::note_input_size(input_fd, input_info);

    tenvik::OutputFile& output =
        tenvik::open_output(output_name, input_info, input_inherited ? -1 : input_fd);
    if (const auto* refusal = std::get_if<tenvik::Refusal>(&output.as))
        fail_refused(output_name, *refusal);

    // The two 64 KiB buffers are static: the program has one pair for its
    // life and one thread coding, and in main's frame they would overflow a
    // small stack (ulimit -s 64, where gzip and xz run) before anything
    // could be said about it.
    static tenvik::ByteStream in(input_fd);
    static tenvik::ByteStream out(output.fd());
    tenvik::ProgressMeter meter(input_fd, output.fd());  // draws only on a terminal
    tenvik::StreamEnd end = tenvik::StreamEnd::whole;
    if (mode == 'c')
        tenvik::compress_file(in, out);
    else
        end = tenvik::decompress_file(in, out);
    meter.stop();  // the line is gone before anything else is printed

    const std::int64_t input_count = in.position();
    const std::int64_t output_count = out.position();
    // The time covers opening and coding, not the final flush to the disk.
    const std::int64_t end_ms = tenvik::run_clock_ms();

    if (in.failed()) fail(input_name, in.error);
    out.flush();
    if (out.failed()) fail(output_name, out.error);
    // Before the output is put in place: a named file is then never replaced
    // by what a broken stream decoded to, while what already went to a
    // stream (standard output, a pipe) stays there for a user to salvage.
    if (const char* text = stream_end_failure(end)) fail_with(input_name, text);
    const StreamsHolding holding = streams_holding(output);
    std::FILE* const report_to = report_destination(holding);
    const bool may_warn = !holding.err;
    if (const int error = tenvik::complete_output(output, output_count))
        fail_to_complete(output, output_name, error);

    // The run completed: the output is whole under its name, and on the disk.
    // What was read is faithfully coded; that it was not the whole file, or
    // more than it was when opened, is for the user to know.
    if (may_warn && tenvik::input_size_changed(input_size, input_fd, input_count))
        print_error(input_name, tenvik::messages::size_changed);
    if (report_to != nullptr) {
        // A person sees the names escaped; a file or a pipe gets them as
        // they are, for a program to read back.
        static char shown_input[shown_room], shown_output[shown_room];
        const bool to_terminal = ::isatty(::fileno(report_to)) == 1;
        tenvik::print_report(
            report_to,
            to_terminal ? tenvik::shown_name(input_name, shown_input, sizeof shown_input) : input_name,
            input_count,
            to_terminal ? tenvik::shown_name(output_name, shown_output, sizeof shown_output)
                        : output_name,
            output_count, start_ms, end_ms);
    }
    return 0;
}

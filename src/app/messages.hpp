// SPDX-License-Identifier: MIT
// Every text of the program's own: the usage text, the refusals, the
// verdicts on a restored stream, the warning and the words that complete a
// system's error text.  Each is written here once; `main` prints them, and
// tests/messages_test.cpp holds the manual page's DIAGNOSTICS and FILES to
// this table, so that a message reworded here or on the page alone fails a
// test.  The command-line tests keep each message's bytes written out, as a
// user sees them, so that a rewording here is never silent either.
//
// The texts are the program's interface: scripts match them.  Change none
// without the manual page (docs/tenvik.1.in) and a line in NEWS.md.
#pragma once

#include <cstddef>

namespace tenvik::messages {

// A command line that is not `tenvik c|d input output`, on standard output.
inline constexpr char usage[] =
    "To compress:   tenvik c input output\n"
    "To decompress: tenvik d input output\n";

// An output that is the input itself, under any name (file_identity.hpp).
inline constexpr char same_file[] = "Input and output are the same file";

// A restore whose input was not exactly one whole stream (codec's
// stream_end.hpp says what each verdict means).  The texts say what a user
// should conclude, since the program cannot tell which of the causes it was.
// The C library's tenvik_error_string and the Python module's StreamError
// word the same two verdicts for a program that reads them: shorter, and in
// their own terms (a buffer, not a file), so they are theirs and not these.
inline constexpr char stream_past_end[] =
    "compressed stream is truncated or damaged, or this is not a compressed file "
    "(decoding ran past its end)";
inline constexpr char stream_before_end[] =
    "compressed stream ends before the end of the file: other bytes follow it, or it "
    "is damaged, or this is not a compressed file";

// A regular input whose size changed while it was read (size_change.hpp);
// the run still succeeds.
inline constexpr char size_changed[] = "warning: file size changed while it was read";

// A file to be written in place for which no stage could be made anywhere;
// %s is the system's text for the last place's failure.
inline constexpr char unstaged[] = "cannot stage a file written in place: %s";

// The new output took its name, but the sync of its directory failed: the
// first %s is `replaced` or `created`, the second the system's text.
inline constexpr char not_synced[] = "%s, but its directory could not be synced: %s";
inline constexpr char replaced[] = "replaced";
inline constexpr char created[] = "created";

// Told after the system's text when a file written in place was emptied by
// a failed final copy, followed by where its stage is kept.
inline constexpr char kept_in[] = "; its new content is whole in ";

// The table that the tests read: each text by its name.  A %s stands for a
// word of this table or a system's error text.
struct Message {
    const char* name;
    const char* text;
};

inline constexpr Message all[] = {
    {"usage", usage},
    {"same_file", same_file},
    {"stream_past_end", stream_past_end},
    {"stream_before_end", stream_before_end},
    {"size_changed", size_changed},
    {"unstaged", unstaged},
    {"not_synced", not_synced},
    {"replaced", replaced},
    {"created", created},
    {"kept_in", kept_in},
};

}  // namespace tenvik::messages

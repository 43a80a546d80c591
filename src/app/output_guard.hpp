// Keeps an incomplete output file from outliving a failed or interrupted run.
//
// The compressed format has no length and no checksum, so a truncated file
// decodes without complaint into wrong data.  A run that does not complete
// therefore removes the output it was writing, but only a regular file that
// this run opened, and so created or emptied: a device or a pipe is left
// alone, and before the output is open there is nothing of ours to remove.
// A regular file reached through a symbolic link is emptied instead, since
// unlinking the name would remove the link and leave the file.
#pragma once

#include <csignal>

namespace tenvik {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, leaving alone a signal
// that was ignored when the program started (as under nohup).  A handler
// removes the guarded output, if any, and then lets the signal kill the
// process as it would have without the handler.
void install_interrupt_handlers();

// A function the handler calls first, such as one that erases a progress
// line so that the terminal is left clean.  It must be async-signal-safe.
void set_interrupt_hook(void (*hook)());

// Holds those signals back while it lives, so that none can fall between the
// creation of the output and guard_output.
struct InterruptsHeld {
    InterruptsHeld();
    ~InterruptsHeld();
    InterruptsHeld(const InterruptsHeld&) = delete;
    InterruptsHeld& operator=(const InterruptsHeld&) = delete;

private:
    sigset_t saved;  // the mask before, restored as it was
};

// From now on an interrupt or remove_incomplete_output() discards the
// output open as `fd`: it unlinks `name` when `by_name` says that the name
// is the file itself, and otherwise (a symbolic link such as /dev/stdout,
// whose removal would not remove the file) empties the file.  The string
// must live until the process ends (argv does).
void guard_output(const char* name, int fd, bool by_name);

void remove_incomplete_output();

// The output is complete: from now on nothing discards it.
void keep_output();

}  // namespace tenvik

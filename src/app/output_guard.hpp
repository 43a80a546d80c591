// SPDX-License-Identifier: MIT
// Keeps an incomplete output from outliving a failed or killed run.
//
// The compressed format has no length and no checksum, so a truncated file
// decodes without complaint into wrong data.  The output is therefore
// written to a temporary file beside the final one and renamed over it only
// once it is whole (see output_file.hpp); a run that does not complete removes
// that temporary file, and the user's name never held anything but its old
// content.  Where the old file must be written in place (a directory that
// takes no new file, and the other cases in output_plan.hpp), the result goes to
// a private file all the same, a stage, and is copied over the old file
// only once the run has succeeded (stage.hpp); a failed run removes the
// stage, and a stage without a name (O_TMPFILE) goes with the process.  The
// copy runs with the signals held, so no signal finds the old file half
// written.
//
// Every signal whose default action ends the process and that can be caught
// goes through one handler, which discards the guarded file as the guard's
// own record says, and then lets the same signal end
// the process, so the parent still sees a death by that signal.  SIGKILL
// cannot be caught: after it, a stale temporary file, or a stage where the
// system has no unnamed ones, may remain, and a file written in place that
// is killed during the final copy holds part of the new output.
#pragma once

#include <csignal>
#include <sys/types.h>

#include "output_handle.hpp"

namespace tenvik {

// Installs the handler for every catchable signal whose default action ends
// the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM,
// SIGXCPU, SIGSEGV, SIGABRT, the real-time signals, ...), leaving alone a
// signal that was ignored when the program started (as under nohup).  SIGXFSZ
// is ignored instead, so that a write past the file-size limit fails with
// EFBIG and ends the run as an ordinary write error.
void install_signal_handlers();

// A function the handler calls first, such as one that erases a progress
// line so that the terminal is left clean.  It must be async-signal-safe.
void set_interrupt_hook(void (*hook)());

// Holds back every signal that the handler catches while it lives, so that
// none can fall between the creation of a file and the record that it is
// ours to remove, or between the final rename and forgetting the file, nor
// into the copy of a stage over the old file.
struct SignalsHeld {
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved;  // the mask before, restored as it was
};

// From now on a signal or remove_incomplete_output() unlinks the file
// `at.temp` in the directory `at.dir`, which must stay open, and their
// names unchanged, until the output is kept.  The guard copies the name
// into a record of its own, which the handler reads.  Call with the
// signals held, right after creating the file.
void guard_temporary(const NamedPlace& at);

// Whether a file is guarded now, for the asserts of those who change the
// record: the directory of a guarded file must stay open.
bool output_guarded();

// Discards what is guarded, as a signal would; the run is failing.
void remove_incomplete_output();

// The output is complete: from now on nothing discards it.
void keep_output();

}  // namespace tenvik

// SPDX-License-Identifier: MIT
#include "output_guard.hpp"

#include <cassert>
#include <climits>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tenvik {

namespace {

// Every signal whose default action ends the process, save SIGKILL, which
// cannot be caught, and SIGXFSZ, which is ignored.  The real-time signals,
// whose default action also ends the process, are added from SIGRTMIN to
// SIGRTMAX, which the C library decides at run time.
constexpr int fatal_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,   SIGVTALRM,
    SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// What a signal removes: the temporary file or the named stage of the
// run, `name` in the directory open as `dir`.  Plain static storage, which
// the handler reads, written only while the signals are held back, so that
// the handler never sees it half written.
struct Guarded {
    bool armed = false;
    int dir = -1;
    char name[NAME_MAX + 1] = {};
};
Guarded guarded;
void (*volatile interrupt_hook)() = nullptr;

// The set of every signal that the handler catches.
sigset_t fatal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : fatal_signals) sigaddset(&set, s);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
    return set;
}

// Nothing is guarded any more.
void forget_output() { guarded.armed = false; }

// unlinkat(2) is async-signal-safe; nothing here allocates or locks, so the
// handler may call this too.  The file is the temporary of a replacement or
// a stage that has a name: an unnamed stage goes with the process, and the
// old file written in place is touched only with the signals held, never
// left half written here.  What reached a pipe, a device or an inherited
// descriptor is never guarded: it stays.
void discard_output() {
    if (guarded.armed) ::unlinkat(guarded.dir, guarded.name, 0);
    forget_output();
}

extern "C" void on_fatal_signal(int signal_number) {
    if (void (*hook)() = interrupt_hook) hook();
    discard_output();
    // SA_RESETHAND has restored the default action; the signal stays blocked
    // until this handler returns, and then ends the process with its own
    // status, so the caller sees a death by signal and not an exit code.
    // A fault (SIGSEGV, SIGBUS, ...) ends it the same way, or by the faulting
    // instruction run again.
    ::raise(signal_number);
}

// Sends `signal_number` to the handler, with `mask` held while it runs,
// unless it was ignored when the program started.
void catch_signal(int signal_number, const sigset_t& mask) {
    struct sigaction old {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_RESETHAND;
    // A second signal waits until the first has finished removing the file.
    action.sa_mask = mask;
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_signal_handlers() {
    const sigset_t mask = fatal_set();
    for (int s : fatal_signals) catch_signal(s, mask);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) catch_signal(s, mask);
#endif
    ::signal(SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld() {
    const sigset_t set = fatal_set();
    sigprocmask(SIG_BLOCK, &set, &saved);
}

SignalsHeld::~SignalsHeld() {
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void set_interrupt_hook(void (*hook)()) { interrupt_hook = hook; }

void guard_temporary(const NamedPlace& at) {
    assert(at.dir.valid() && at.temp[0] != '\0' && !guarded.armed);
    guarded.dir = at.dir.get();
    std::memcpy(guarded.name, at.temp, sizeof guarded.name);
    guarded.armed = true;
}

bool output_guarded() { return guarded.armed; }

void remove_incomplete_output() {
    SignalsHeld hold;  // so that a late signal does not act a second time
    discard_output();
}

void keep_output() {
    SignalsHeld hold;
    forget_output();
}

}  // namespace tenvik

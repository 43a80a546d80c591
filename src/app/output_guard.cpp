// SPDX-License-Identifier: MIT
#include "output_guard.hpp"

#include <cassert>
#include <cstddef>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_identity.hpp"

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

// The output being guarded, whose record the handler reads; written, as
// the record's guard fields, only while the signals are held back.
OutputFile* volatile guarded = nullptr;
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

// Nothing is guarded any more; the guard's own descriptor is closed.
void forget_output() {
    OutputFile* const out = guarded;
    if (out == nullptr) return;
    out->temp_guarded = false;
    if (out->emptied_fd >= 0) ::close(out->emptied_fd);
    out->emptied_fd = -1;
    out->emptied_name = nullptr;
}

// Empties the file written in place and removes its name, if the name is
// the file itself and still leads to it: a file that another run has put
// there since is not ours.
void empty_in_place(const OutputFile& out) {
    // Emptied first: a file with another hard link keeps its other name,
    // which must not go on holding a partial stream.
    if (::ftruncate(out.emptied_fd, 0) != 0) {
        // Nothing more can be done about it on the way out.
    }
    struct stat now {};
    if (const char* name = out.emptied_name; name != nullptr && ::lstat(name, &now) == 0 &&
                                             now.st_dev == out.emptied_dev &&
                                             now.st_ino == out.emptied_ino)
        ::unlink(name);
}

// unlinkat(2), lstat(2), ftruncate(2), unlink(2) and close(2) are all
// async-signal-safe; nothing here allocates or locks, so the handler may
// call this too.
void discard_output() {
    const OutputFile* const out = guarded;
    if (out == nullptr) return;
    switch (out->kind) {
    case OutputKind::Replacing:
        if (out->temp_guarded) ::unlinkat(out->dir.get(), out->temp, 0);
        break;
    case OutputKind::InPlace:
        // Both may be guarded at once: a stage being copied over the old file.
        if (out->temp_guarded) ::unlinkat(out->dir.get(), out->temp, 0);
        if (out->emptied_fd >= 0) empty_in_place(*out);
        break;
    case OutputKind::None:
    case OutputKind::Direct:
    case OutputKind::Inherited:
        break;  // nothing of ours to remove: what reached them stays
    }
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

void guard_temporary(OutputFile& out) {
    assert(out.dir.valid() && out.temp[0] != '\0');
    assert(out.kind == OutputKind::Replacing || out.kind == OutputKind::InPlace);
    out.temp_guarded = true;
    guarded = &out;
}

int guard_in_place(OutputFile& out, int fd) {
    assert(out.kind == OutputKind::InPlace && out.emptied_fd < 0 && out.name != nullptr);
    struct stat info {}, name_info {};
    if (::fstat(fd, &info) != 0) return errno;
    const bool by_name = ::lstat(out.name, &name_info) == 0 && S_ISREG(name_info.st_mode) &&
                         same_inode(name_info, info);
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return errno;
    out.emptied_dev = info.st_dev;
    out.emptied_ino = info.st_ino;
    out.emptied_name = by_name ? out.name : nullptr;
    out.emptied_fd = own;
    guarded = &out;
    return 0;
}

void remove_incomplete_output() {
    SignalsHeld hold;  // so that a late signal does not act a second time
    discard_output();
}

void keep_output() {
    SignalsHeld hold;
    forget_output();
}

}  // namespace tenvik

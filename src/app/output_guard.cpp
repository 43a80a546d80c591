#include "output_guard.hpp"

#include <csignal>
#include <unistd.h>

namespace tenvik {

namespace {

constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Written only while the signals are held back, read by the handler.
const char* volatile guarded_name = nullptr;  // unlinked when set
volatile int guarded_fd = -1;                  // otherwise emptied when set
void (*volatile interrupt_hook)() = nullptr;

void forget_output() {
    guarded_name = nullptr;
    guarded_fd = -1;
}

// unlink(2) and ftruncate(2) are async-signal-safe; nothing here allocates
// or locks, so the handler may call this too.
void discard_output() {
    if (const char* name = guarded_name)
        ::unlink(name);
    else if (guarded_fd >= 0 && ::ftruncate(guarded_fd, 0) != 0) {
        // Nothing more can be done about it on the way out.
    }
    forget_output();
}

extern "C" void on_interrupt(int signal_number) {
    if (void (*hook)() = interrupt_hook) hook();
    discard_output();
    // SA_RESETHAND has restored the default action; the signal stays blocked
    // until this handler returns, and then ends the process with its own
    // status, so the caller sees a death by signal and not an exit code.
    ::raise(signal_number);
}

sigset_t guarded_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : guarded_signals) sigaddset(&set, s);
    return set;
}

}  // namespace

void install_interrupt_handlers() {
    for (int s : guarded_signals) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = guarded_set();
    sigprocmask(SIG_BLOCK, &set, &saved);
}

InterruptsHeld::~InterruptsHeld() {
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void set_interrupt_hook(void (*hook)()) { interrupt_hook = hook; }

void guard_output(const char* name, int fd, bool by_name) {
    guarded_fd = fd;
    guarded_name = by_name ? name : nullptr;
}

void remove_incomplete_output() {
    InterruptsHeld hold;  // so that a late signal does not act a second time
    discard_output();
}

void keep_output() {
    InterruptsHeld hold;
    forget_output();
}

}  // namespace tenvik

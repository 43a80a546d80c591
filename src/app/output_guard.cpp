// SPDX-License-Identifier: MIT
#include "output_guard.hpp"

#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// Written only while the signals are held back, read by the handler.
volatile int temp_dir = -1;        // a temporary file is guarded when >= 0
char temp_name[NAME_MAX + 1];      // its name in that directory
volatile int in_place_fd = -1;     // a file written in place is guarded when >= 0
const char* volatile in_place_name = nullptr;  // unlinked too, when set
volatile dev_t in_place_dev = 0;   // what that name must still lead to
volatile ino_t in_place_ino = 0;
void (*volatile interrupt_hook)() = nullptr;

sigset_t fatal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : fatal_signals) sigaddset(&set, s);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
    return set;
}

void forget_output() {
    temp_dir = -1;
    temp_name[0] = '\0';
    if (in_place_fd >= 0) ::close(in_place_fd);
    in_place_fd = -1;
    in_place_name = nullptr;
}

// unlinkat(2), lstat(2), ftruncate(2), unlink(2) and close(2) are all
// async-signal-safe; nothing here allocates or locks, so the handler may
// call this too.
void discard_output() {
    // Both may be guarded at once: a stage being copied over the old file.
    if (temp_dir >= 0) ::unlinkat(temp_dir, temp_name, 0);
    if (in_place_fd >= 0) {
        // Emptied first: a file with another hard link keeps its other name,
        // which must not go on holding a partial stream.
        if (::ftruncate(in_place_fd, 0) != 0) {
            // Nothing more can be done about it on the way out.
        }
        struct stat now {};
        if (const char* name = in_place_name;
            name != nullptr && ::lstat(name, &now) == 0 && now.st_dev == in_place_dev &&
            now.st_ino == in_place_ino)
            ::unlink(name);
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

// The stack a run may need below main's frame: the coding routines, the
// opening of the files (whose path buffers are static), the report.  Runs
// need well under 16 KiB there, measured with ulimit -s; this bound leaves
// room for that and still fits, with what the loader, the environment and
// main's frame take, in a 64 KiB stack (ulimit -s 64), where gzip and xz
// run.  Touching it below main's frame also grows the stack over that frame.
constexpr std::size_t stack_reserve = std::size_t{24} << 10;
constexpr std::size_t page_size = 4096;  // the smallest page: touches every one
// Room for the handler's frame and the processor's saved state, which on a
// machine with the widest vector registers takes over ten kilobytes alone.
constexpr std::size_t alternate_stack_size = std::size_t{1} << 16;
alignas(16) char alternate_stack[alternate_stack_size];
sigjmp_buf probe_escape;

// Runs on the alternate stack when touching the stack faults.  Leaving by
// siglongjmp is safe here: the fault can only come from touch_stack's own
// stores, never from inside the C library.
extern "C" void on_probe_fault(int) { siglongjmp(probe_escape, 1); }

[[gnu::noinline]] char touch_stack() {
    volatile char area[stack_reserve];
    // From the top down, as the stack grows.
    for (std::size_t i = stack_reserve; i >= page_size; i -= page_size) area[i - 1] = 0;
    area[0] = 0;
    return area[0];
}

}  // namespace

bool reserve_stack() {
    stack_t alternate {}, old_stack {};
    alternate.ss_sp = alternate_stack;
    alternate.ss_size = sizeof alternate_stack;
    if (sigaltstack(&alternate, &old_stack) != 0) return true;  // no way to tell: go on
    struct sigaction action {}, old_segv {}, old_bus {};
    action.sa_handler = on_probe_fault;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &old_segv);
    sigaction(SIGBUS, &action, &old_bus);
    bool grown = true;
    if (sigsetjmp(probe_escape, 1) == 0)
        touch_stack();
    else
        grown = false;
    sigaction(SIGSEGV, &old_segv, nullptr);
    sigaction(SIGBUS, &old_bus, nullptr);
    sigaltstack(&old_stack, nullptr);
    return grown;
}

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

void guard_temporary(int dir_fd, const char* name) {
    std::strncpy(temp_name, name, sizeof temp_name - 1);
    temp_name[sizeof temp_name - 1] = '\0';
    temp_dir = dir_fd;
}

bool guard_in_place(const char* name, int fd, bool by_name) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return false;
    in_place_dev = info.st_dev;
    in_place_ino = info.st_ino;
    in_place_name = by_name ? name : nullptr;
    in_place_fd = own;
    return true;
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

// SPDX-License-Identifier: MIT
#include "stack_reserve.hpp"

#include <csetjmp>
#include <csignal>
#include <cstddef>

namespace tenvik {

namespace {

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

}  // namespace tenvik

// SPDX-License-Identifier: MIT
// Making sure, before anything is opened, that the stack can grow as far as
// a run needs.
#pragma once

namespace tenvik {

// Grows the stack now by as much as a run needs beyond the caller's frame,
// before anything is opened.  Under a tight address-space limit (ulimit -v)
// a stack that cannot grow would otherwise crash the run half way, with its
// output open; here the fault is caught on a stack of its own and reported
// as false.
bool reserve_stack();

}  // namespace tenvik

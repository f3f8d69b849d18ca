// The helper threads of the whole-vault scans, kept between scans.
//
// Threads that start and exit with every scan leave the memory they allocated to the allocator
// with no owner: it is neither reused by the next scan's new threads nor given back to the system.
// Kept threads reuse their memory from scan to scan, and give it back once no scan has run for a
// while. A scan that finds the helpers busy with another scan starts threads of its own, so
// scans running at once never wait for each other.
//
// Thread-safe.
#pragma once

#include <functional>

namespace noteloom::vault {

// Runs body(worker) for every worker in [0, count): worker 0 on the calling thread, the others on
// helper threads. Returns when all have returned. `body` must not call run_on_helpers itself.
//
// Worker k runs on the same kept helper from call to call, unless the helpers were busy, so that
// a later call from the same thread can free what each worker of an earlier one allocated on the
// thread that allocated it (the allocator's fast path).
void run_on_helpers(unsigned count, const std::function<void(unsigned worker)>& body);

}  // namespace noteloom::vault

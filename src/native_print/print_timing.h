// The two clocks of a print preview: how long a prepare waits for the page to load, and when a
// preview that was never opened is reclaimed. Tests replace both through ScopedPrintTiming: a
// short load wait, and a scheduler they advance by hand.
#pragma once

#include <chrono>
#include <functional>

namespace noteloom::native_print {

// Runs `task` on a worker of the task runtime once `delay` has passed; nobody waits for it.
using DelayedStart = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

struct PrintTiming {
  std::chrono::milliseconds load_wait{std::chrono::seconds(20)};
  std::chrono::milliseconds expiry{std::chrono::seconds(60)};
  DelayedStart start_after;  // empty: the process's timer thread
};

// The timing in force. Thread-safe.
PrintTiming print_timing();

// Puts `timing` in force for the lifetime of this object. REQUIRES: no two at once.
class ScopedPrintTiming {
 public:
  explicit ScopedPrintTiming(PrintTiming timing);
  ~ScopedPrintTiming();
  ScopedPrintTiming(const ScopedPrintTiming&) = delete;
  ScopedPrintTiming& operator=(const ScopedPrintTiming&) = delete;
};

// Starts `task` after `delay` with the timing in force.
void start_after(std::chrono::milliseconds delay, std::function<void()> task);

}  // namespace noteloom::native_print

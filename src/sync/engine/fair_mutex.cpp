#include "sync/engine/fair_mutex.h"

namespace noteloom::sync {

FairMutex::Guard FairMutex::lock() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  return Guard(this);
}

void FairMutex::unlock() {
  {
    std::lock_guard lock(mutex_);
    ++serving_;
  }
  // Every waiter checks whether its ticket is now served; only the next one goes on.
  turn_.notify_all();
}

}  // namespace noteloom::sync

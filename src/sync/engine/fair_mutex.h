// FairMutex: the asynchronous mutex of the sync side (the session slot and the engine's run lock).
//
// Asynchronous commands run as plain functions on the task runtime's worker threads, so "held
// across an await" means held across blocking calls (cloud requests, file work) on that thread.
// The lock admits one holder at a time, in arrival order (a ticket lock: first come, first served,
// no barging), and is never poisoned: a holder that leaves by an error or an exception releases
// it through its guard, and the next waiter proceeds.
//
//   auto guard = engine.lock_run();   // waits its turn
//   ...                               // the lock is released when `guard` goes away
//
// Threading: lock() may be called from any thread. A guard is released on the thread that holds it
// or on another one it was moved to. REQUIRES: a thread never waits for a lock it already holds.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace noteloom::sync {

class FairMutex {
 public:
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (owner_ != nullptr) owner_->unlock();
    }

   private:
    friend class FairMutex;
    explicit Guard(FairMutex* owner) : owner_(owner) {}
    FairMutex* owner_;
  };

  FairMutex() = default;
  FairMutex(const FairMutex&) = delete;
  FairMutex& operator=(const FairMutex&) = delete;

  // Waits until every earlier caller has had and released the lock, then holds it.
  Guard lock();

 private:
  void unlock();

  std::mutex mutex_;
  std::condition_variable turn_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
};

}  // namespace noteloom::sync

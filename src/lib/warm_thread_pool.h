// A pool of threads serving one queue of tasks, shaped for the allocator: each thread's freed
// memory stays with that thread (mimalloc keeps a heap per thread).
//
// - A new task goes to the thread that went idle last, whose heap still holds the memory the
//   previous task freed. Queries sent one after the other (a search per keystroke) then keep to
//   one or two threads, instead of leaving a query's worth of freed memory in every thread in turn.
// - A thread idle for a while (kIdleBeforeMemoryRelease, see allocator_tuning.h) gives its freed
//   memory back to the system, so an idle application holds what it uses and no more.
//
//   WarmThreadPool pool(4);
//   pool.post([] { scan(); });
//
// Thread-safe. Tasks must not throw: an exception that leaves a task ends the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "lib/allocator_tuning.h"

namespace noteloom {

class WarmThreadPool {
 public:
  explicit WarmThreadPool(std::size_t threads,
                          std::chrono::milliseconds idle_before_release = kIdleBeforeMemoryRelease);
  // Runs the queued tasks, then waits for every thread, those that left the pool included.
  ~WarmThreadPool();
  WarmThreadPool(const WarmThreadPool&) = delete;
  WarmThreadPool& operator=(const WarmThreadPool&) = delete;

  void post(std::function<void()> task);

  // Called from a task of this pool that is about to wait a long time on something outside the
  // process: a new thread takes the caller's place at once, and the caller's thread ends when its
  // current task does. Returns false, doing nothing, on any thread that is not one of this pool's.
  bool leave();

 private:
  struct IdleThread;

  void start_thread();  // REQUIRES: mutex_ held.
  void serve();

  const std::chrono::milliseconds idle_before_release_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;  // tasks no idle thread has taken yet
  std::vector<IdleThread*> idle_;            // the thread that went idle last at the back
  std::size_t live_threads_ = 0;
  bool stopping_ = false;
  std::condition_variable threads_ended_;
};

}  // namespace noteloom

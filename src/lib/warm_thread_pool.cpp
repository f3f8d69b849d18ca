#include "lib/warm_thread_pool.h"

#include <algorithm>
#include <thread>

#include "lib/large_blocks.h"

namespace noteloom {
namespace {

// How many times an idle thread gives its memory back before it sleeps until the next task: the
// second time catches the blocks other threads freed into its heap meanwhile, which the allocator
// holds back for its delay once they are collected.
constexpr int kReleasesWhenIdle = 2;

// The pool whose tasks the calling thread runs, or null; set to null when the thread leaves.
thread_local WarmThreadPool* serving = nullptr;

}  // namespace

// An idle thread waits on its own condition, so that a task can be handed to one chosen thread.
struct WarmThreadPool::IdleThread {
  std::condition_variable wake;
  std::function<void()> task;  // handed over by post
};

WarmThreadPool::WarmThreadPool(std::size_t threads, std::chrono::milliseconds idle_before_release)
    : idle_before_release_(idle_before_release) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) start_thread();
}

WarmThreadPool::~WarmThreadPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (IdleThread* idle : idle_) idle->wake.notify_one();
  threads_ended_.wait(lock, [this] { return live_threads_ == 0; });
}

void WarmThreadPool::start_thread() {
  std::thread([this] { serve(); }).detach();
  ++live_threads_;
}

void WarmThreadPool::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (idle_.empty()) {
    queue_.push_back(std::move(task));
    return;
  }
  IdleThread* warmest = idle_.back();
  idle_.pop_back();
  warmest->task = std::move(task);
  warmest->wake.notify_one();
}

bool WarmThreadPool::leave() {
  if (serving != this) return false;
  std::lock_guard lock(mutex_);
  start_thread();
  serving = nullptr;
  return true;
}

void WarmThreadPool::serve() {
  serving = this;
  IdleThread self;
  int releases_due = 0;  // releases still to make while idle; none before the first task
  std::unique_lock lock(mutex_);
  while (serving == this) {
    std::function<void()> task;
    if (!queue_.empty()) {
      task = std::move(queue_.front());
      queue_.pop_front();
    } else if (stopping_) {
      break;
    } else {
      idle_.push_back(&self);  // stays in its place in the list while it gives memory back
      const auto handed = [&] { return self.task != nullptr || stopping_; };
      while (!handed()) {
        if (releases_due == 0) {
          self.wake.wait(lock, handed);
        } else if (!self.wake.wait_for(lock, idle_before_release_, handed)) {
          --releases_due;
          lock.unlock();
          release_this_threads_free_memory();
          release_large_blocks();
          lock.lock();
        }
      }
      if (self.task == nullptr) {  // stopping
        idle_.erase(std::find(idle_.begin(), idle_.end(), &self));
        continue;
      }
      task = std::move(self.task);
      self.task = nullptr;
    }
    lock.unlock();
    task();
    task = nullptr;  // the task's captures go before the thread counts as idle
    releases_due = kReleasesWhenIdle;
    lock.lock();
  }
  if (--live_threads_ == 0) threads_ended_.notify_all();
}

}  // namespace noteloom

#include "lib/task_runtime.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace noteloom {

// The workers serve one task at a time from a shared queue, so that one of them can leave the
// pool between two tasks (leave_worker_pool); the blocking pool is a plain thread pool.
struct TaskRuntime::Pools {
  explicit Pools(std::size_t blocking)
      : keep_serving(boost::asio::make_work_guard(queue)), blocking_pool(blocking) {}

  // Waits for the workers, those that left the pool included, and for the blocking pool.
  ~Pools() {
    keep_serving.reset();
    std::unique_lock lock(mutex);
    workers_ended.wait(lock, [this] { return live_workers == 0; });
    lock.unlock();
    blocking_pool.join();
  }

  void start_worker() {
    std::lock_guard lock(mutex);
    std::thread([this] { serve(); }).detach();
    ++live_workers;
  }

  void serve() {
    served_by_this_thread = this;
    while (served_by_this_thread == this && queue.run_one() > 0) {
    }
    served_by_this_thread = nullptr;
    std::lock_guard lock(mutex);
    if (--live_workers == 0) workers_ended.notify_all();
  }

  // The pools whose worker queue the calling thread serves; null once it has left, and on every
  // thread that is not a worker.
  static thread_local Pools* served_by_this_thread;

  boost::asio::io_context queue;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_serving;
  std::mutex mutex;
  std::condition_variable workers_ended;
  std::size_t live_workers = 0;
  boost::asio::thread_pool blocking_pool;
};

thread_local TaskRuntime::Pools* TaskRuntime::Pools::served_by_this_thread = nullptr;

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(std::max<std::size_t>(blocking_threads, 1))) {
  const std::size_t count = std::max<std::size_t>(workers, 1);
  for (std::size_t i = 0; i < count; ++i) pools_->start_worker();
}

TaskRuntime::~TaskRuntime() = default;

TaskRuntime& TaskRuntime::shared() {
  // Leaked on purpose: detached tasks may still run while static destructors do at exit.
  static TaskRuntime* runtime = new TaskRuntime(std::max(2u, std::thread::hardware_concurrency()), 16);
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) { boost::asio::post(pools_->queue, std::move(task)); }

void TaskRuntime::spawn_blocking(std::function<void()> task) {
  boost::asio::post(pools_->blocking_pool, std::move(task));
}

void TaskRuntime::leave_worker_pool() {
  Pools* pools = Pools::served_by_this_thread;
  if (pools == nullptr) return;
  pools->start_worker();
  Pools::served_by_this_thread = nullptr;
}

}  // namespace noteloom

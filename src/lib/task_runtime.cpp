#include "lib/task_runtime.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

namespace noteloom {

struct TaskRuntime::Pools {
  Pools(std::size_t workers, std::size_t blocking) : worker_pool(workers), blocking_pool(blocking) {}
  boost::asio::thread_pool worker_pool;
  boost::asio::thread_pool blocking_pool;
};

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking_threads)
    : pools_(std::make_unique<Pools>(std::max<std::size_t>(workers, 1), std::max<std::size_t>(blocking_threads, 1))) {}

TaskRuntime::~TaskRuntime() {
  pools_->worker_pool.join();
  pools_->blocking_pool.join();
}

TaskRuntime& TaskRuntime::shared() {
  // Leaked on purpose: detached tasks may still run while static destructors do at exit.
  static TaskRuntime* runtime = new TaskRuntime(std::max(2u, std::thread::hardware_concurrency()), 16);
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) { boost::asio::post(pools_->worker_pool, std::move(task)); }

void TaskRuntime::spawn_blocking(std::function<void()> task) {
  boost::asio::post(pools_->blocking_pool, std::move(task));
}

}  // namespace noteloom

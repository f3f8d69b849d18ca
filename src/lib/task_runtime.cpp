#include "lib/task_runtime.h"

#include <algorithm>
#include <thread>

namespace noteloom {
namespace {

// The runtime whose worker the calling thread is; null on every other thread, and on a worker once
// it has left the pool.
thread_local TaskRuntime* worker_of = nullptr;

}  // namespace

TaskRuntime::TaskRuntime(std::size_t workers, std::size_t blocking_threads)
    : blocking_(std::max<std::size_t>(blocking_threads, 1)), workers_(std::max<std::size_t>(workers, 1)) {}

TaskRuntime::~TaskRuntime() = default;

TaskRuntime& TaskRuntime::shared() {
  // Leaked on purpose: detached tasks may still run while static destructors do at exit.
  static TaskRuntime* runtime = new TaskRuntime(std::max(2u, std::thread::hardware_concurrency()), 16);
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) {
  workers_.post([this, task = std::move(task)] {
    worker_of = this;
    task();
  });
}

void TaskRuntime::spawn_blocking(std::function<void()> task) { blocking_.post(std::move(task)); }

void TaskRuntime::leave_worker_pool() {
  TaskRuntime* runtime = worker_of;
  if (runtime == nullptr) return;
  worker_of = nullptr;
  runtime->workers_.leave();
}

}  // namespace noteloom

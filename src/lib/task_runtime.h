// The task runtime: worker threads for asynchronous commands, and a separate blocking pool for
// long file work (scans, page reads, hashing) that those commands hand off and wait for. Both are
// WarmThreadPools: work goes to the thread that was busy last, and idle threads give their freed
// memory back.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <type_traits>

#include "lib/result.h"
#include "lib/warm_thread_pool.h"

namespace noteloom {

class TaskRuntime {
 public:
  TaskRuntime(std::size_t workers, std::size_t blocking_threads);
  ~TaskRuntime();  // Runs the queued tasks, then waits for every worker, those that left included.
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // The process-wide runtime, created on first use.
  static TaskRuntime& shared();

  // Starts `task` on a worker; nobody waits for it.
  void spawn(std::function<void()> task);

  // Starts `task` on the blocking pool.
  void spawn_blocking(std::function<void()> task);

  // Called from a worker's task that is about to wait a long time on something outside the
  // process (a person finishing a sign-in in the browser): a new worker takes this thread's place
  // at once, and this thread ends when its current task does, so the wait costs no worker. Called
  // from any other thread, it does nothing.
  static void leave_worker_pool();

  // Runs `work` on the blocking pool and waits for it. If `work` throws, the error is the
  // exception's text; callers put their own "Failed to join ..." prefix in front of it.
  // REQUIRES: not called from the blocking pool itself.
  template <typename F, typename R = std::invoke_result_t<F>>
  Result<R> run_blocking(F work) {
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
    auto done = task->get_future();
    spawn_blocking([task] { (*task)(); });
    try {
      return done.get();
    } catch (const std::exception& e) {
      return fail(std::string(e.what()));
    } catch (...) {
      return fail("the worker ended without a result");
    }
  }

 private:
  WarmThreadPool blocking_;  // first: the workers' tasks may wait on it until the workers end
  WarmThreadPool workers_;
};

}  // namespace noteloom

// A worker that leaves the pool is replaced at once, and its task goes on outside the pool.
#include "lib/task_runtime.h"

#include <gtest/gtest.h>

#include <future>

namespace noteloom {
namespace {

TEST(TaskRuntime, AWorkerThatLeavesThePoolIsReplacedAtOnce) {
  TaskRuntime runtime(1, 1);
  TaskRuntime::leave_worker_pool();  // not a worker: does nothing
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::promise<void> leaving;
  std::promise<int> after_wait;
  runtime.spawn([&, gate] {
    TaskRuntime::leave_worker_pool();
    leaving.set_value();
    gate.wait();  // a long wait outside the process
    after_wait.set_value(*runtime.run_blocking([] { return 3; }));
  });
  leaving.get_future().get();
  std::promise<int> served;  // by the worker that took the leaver's place
  runtime.spawn([&] { served.set_value(*runtime.run_blocking([] { return 7; })); });
  EXPECT_EQ(served.get_future().get(), 7);
  open.set_value();
  EXPECT_EQ(after_wait.get_future().get(), 3);
}

}  // namespace
}  // namespace noteloom

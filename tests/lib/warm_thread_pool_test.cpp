// The warm thread pool runs every task it is given, keeps tasks posted one after another on few
// threads, replaces a thread that leaves, and goes on serving after its idle threads gave their
// memory back.
#include "lib/warm_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "lib/large_blocks.h"

namespace noteloom {
namespace {

TEST(WarmThreadPool, RunsEveryTaskQueuedBehindBusyThreadsBeforeItEnds) {
  std::atomic<int> ran{0};
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  {
    WarmThreadPool pool(3);
    for (int i = 0; i < 3; ++i) pool.post([gate] { gate.wait(); });  // every thread busy
    std::vector<std::thread> posters;
    for (int p = 0; p < 4; ++p) {
      posters.emplace_back([&] {
        for (int i = 0; i < 500; ++i) pool.post([&] { ++ran; });
      });
    }
    for (std::thread& poster : posters) poster.join();
    open.set_value();
  }  // the queued tasks run before the pool is gone
  EXPECT_EQ(ran.load(), 2000);
}

TEST(WarmThreadPool, TasksPostedOneAfterAnotherKeepToFewThreads) {
  WarmThreadPool pool(16);
  std::set<std::thread::id> threads;
  for (int i = 0; i < 100; ++i) {
    std::promise<std::thread::id> ran;
    pool.post([&] { ran.set_value(std::this_thread::get_id()); });
    threads.insert(ran.get_future().get());
  }
  // Each task goes to the thread that went idle last: the one that ran the task before, or, while
  // that one is still on its way back, the one before it. A queue served in turn would have used
  // all sixteen; the margin is for a loaded machine that holds a thread back a while (nine were
  // seen under AddressSanitizer beside a full build).
  EXPECT_LT(threads.size(), 12u);
}

TEST(WarmThreadPool, AThreadThatLeavesIsReplacedAtOnce) {
  WarmThreadPool pool(1);
  WarmThreadPool other(1);
  EXPECT_FALSE(pool.leave());  // not one of its threads
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  std::promise<bool> left;
  std::promise<bool> left_other;
  pool.post([&, gate] {
    left_other.set_value(other.leave());
    left.set_value(pool.leave());
    gate.wait();  // a long wait outside the pool
  });
  EXPECT_FALSE(left_other.get_future().get());
  EXPECT_TRUE(left.get_future().get());
  std::promise<void> served;
  pool.post([&] { served.set_value(); });
  served.get_future().get();  // by the thread that took the leaver's place
  open.set_value();
}

TEST(WarmThreadPool, ServesOnAfterIdleThreadsGaveTheirMemoryBack) {
  WarmThreadPool pool(2, std::chrono::milliseconds(1));
  for (int round = 0; round < 3; ++round) {
    std::promise<std::size_t> sum;
    pool.post([&] {
      std::vector<std::unique_ptr<std::vector<int>>> blocks;
      for (int i = 0; i < 2000; ++i) blocks.push_back(std::make_unique<std::vector<int>>(1000, i));
      std::vector<char, LargeBlockAllocator<char>> large(8 << 20, 'x');
      std::size_t total = large.size();
      for (const auto& block : blocks) total += static_cast<std::size_t>(block->back());
      sum.set_value(total);
    });
    EXPECT_EQ(sum.get_future().get(), (8u << 20) + 1999u * 2000u / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // idle: the threads give memory back
  }
}

}  // namespace
}  // namespace noteloom

#include "sync/engine/fair_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace noteloom::sync {
namespace {

TEST(FairMutexTest, AdmitsOneHolderAtATime) {
  FairMutex mutex;
  int inside = 0;
  int most_inside = 0;
  long total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto guard = mutex.lock();
        ++inside;
        most_inside = std::max(most_inside, inside);
        ++total;
        --inside;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(total, 16000);
  EXPECT_EQ(most_inside, 1);
}

TEST(FairMutexTest, AHolderLeavingByAnExceptionReleasesTheLock) {
  FairMutex mutex;
  try {
    auto guard = mutex.lock();
    throw std::runtime_error("abandoned");
  } catch (const std::runtime_error&) {
  }
  bool acquired = false;
  std::thread([&] {
    auto guard = mutex.lock();
    acquired = true;
  }).join();
  EXPECT_TRUE(acquired);
}

}  // namespace
}  // namespace noteloom::sync

/*
 * Checks how run_lock_for hands out one FairMutex per folder: spellings of a path share it, it
 * dies with its last holder, and two holders shut each other out.
 */
#include "sync/engine/run_lock_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_dir.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;

TEST(RunLockTable, EverySpellingOfOneFolderSharesOneLock) {
  testing::TempDir root{"run-lock"};
  fs::create_directories(root.path() / "vault" / "inner");
  fs::create_directory_symlink(root.path() / "vault", root.path() / "link");
  auto lock = run_lock_for(root.path() / "vault");
  for (const fs::path& spelling : {root.path() / "vault" / "", root.path() / "vault" / "inner" / "..",
                                   root.path() / "link", root.path() / "." / "vault"}) {
    EXPECT_EQ(run_lock_for(spelling), lock) << spelling;
  }
  EXPECT_NE(run_lock_for(root.path() / "vault" / "inner"), lock);
  EXPECT_NE(run_lock_for(root.path() / "missing"), lock);
}

TEST(RunLockTable, AFolderLockGoesWithItsLastHolder) {
  testing::TempDir root{"run-lock"};
  std::weak_ptr<FairMutex> first = run_lock_for(root.path());
  // The temporary returned above died with its statement, so this holds only if the table itself
  // keeps no owning pointer.
  EXPECT_TRUE(first.expired());
  auto held = run_lock_for(root.path());
  std::weak_ptr<FairMutex> second = held;
  EXPECT_EQ(run_lock_for(root.path()), held);
  held.reset();
  EXPECT_TRUE(second.expired());
}

TEST(RunLockTable, HoldersOfOneFolderWaitForEachOther) {
  testing::TempDir root{"run-lock"};
  auto one = run_lock_for(root.path());
  auto other = run_lock_for(root.path() / ".");
  std::atomic<bool> entered = false;
  std::thread waiter;
  {
    auto guard = one->lock();
    waiter = std::thread([&] {
      auto second = other->lock();
      entered = true;
    });
    // Gives the waiter time to reach the lock. If it starts later than this, the next check still
    // passes but proves less.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered);
  }
  // Join only after the guard's block has ended, because the waiter needs that lock to finish.
  waiter.join();
  EXPECT_TRUE(entered);
}

}  // namespace
}  // namespace noteloom::sync

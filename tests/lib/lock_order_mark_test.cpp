#include "lib/lock_order_mark.h"

#include <gtest/gtest.h>

#include <thread>

namespace noteloom {
namespace {

TEST(LockOrderMark, MarksOnlyItsOwnThreadWhileInScope) {
  EXPECT_FALSE(LockOrderMark::marked());
  {
    LockOrderMark outer;
    {
      LockOrderMark inner;
      EXPECT_TRUE(LockOrderMark::marked());
    }
    EXPECT_TRUE(LockOrderMark::marked()) << "leaving a nested mark must keep the outer one";
    bool other_thread_marked = true;
    std::thread([&] { other_thread_marked = LockOrderMark::marked(); }).join();
    EXPECT_FALSE(other_thread_marked);
  }
  EXPECT_FALSE(LockOrderMark::marked());
  check_not_marked("an unmarked call");  // returns
}

#ifndef NDEBUG
TEST(LockOrderMarkDeathTest, DebugBuildsStopAMarkedCaller) {
  EXPECT_DEATH(
      {
        LockOrderMark mark;
        check_not_marked("HttpClient::send");
      },
      "HttpClient::send was called while holding a lock it must not wait under.");
}
#endif

}  // namespace
}  // namespace noteloom

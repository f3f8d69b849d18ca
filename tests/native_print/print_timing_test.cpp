// The timer behind the preview expiry when no test replaces it: every task starts once its delay has
// passed, in the order the delays end, whatever order they were added in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "native_print/print_timing.h"

namespace noteloom::native_print {
namespace {

using std::chrono::milliseconds;

TEST(PrintTimingTest, TheTimerStartsEachTaskWhenItsDelayEnds) {
  std::mutex mutex;
  std::condition_variable ran;
  std::vector<int> order;
  for (int delay : {300, 0, 150}) {
    start_after(milliseconds(delay), [&, delay] {
      std::lock_guard hold(mutex);
      order.push_back(delay);
      ran.notify_all();
    });
  }
  std::unique_lock hold(mutex);
  ASSERT_TRUE(ran.wait_for(hold, std::chrono::seconds(30), [&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{0, 150, 300}));
}

TEST(PrintTimingTest, AScopedTimingIsInForceOnlyWhileItLives) {
  {
    ScopedPrintTiming timing{PrintTiming{.load_wait = milliseconds(5), .expiry = milliseconds(7)}};
    EXPECT_EQ(print_timing().load_wait, milliseconds(5));
    EXPECT_EQ(print_timing().expiry, milliseconds(7));
  }
  EXPECT_EQ(print_timing().load_wait, std::chrono::seconds(20));
  EXPECT_EQ(print_timing().expiry, std::chrono::seconds(60));
}

}  // namespace
}  // namespace noteloom::native_print

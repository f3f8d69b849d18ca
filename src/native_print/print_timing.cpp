#include "native_print/print_timing.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "lib/task_runtime.h"

namespace noteloom::native_print {
namespace {

// One thread that sleeps until the earliest due task and hands it to the task runtime, so that a
// waiting expiry occupies no worker. Leaked on purpose, like the runtime: a task may still be
// pending while static destructors run at exit.
class TimerThread {
 public:
  static TimerThread& shared() {
    static TimerThread* timer = new TimerThread();
    return *timer;
  }

  void add(std::chrono::milliseconds delay, std::function<void()> task) {
    {
      std::lock_guard hold(mutex_);
      due_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
    }
    changed_.notify_one();
  }

 private:
  TimerThread() {
    std::thread([this] { run(); }).detach();
  }

  void run() {
    std::unique_lock hold(mutex_);
    for (;;) {
      if (due_.empty()) {
        changed_.wait(hold);
        continue;
      }
      const auto first = due_.begin()->first;
      if (changed_.wait_until(hold, first) == std::cv_status::no_timeout) continue;
      while (!due_.empty() && due_.begin()->first <= std::chrono::steady_clock::now()) {
        auto task = std::move(due_.begin()->second);
        due_.erase(due_.begin());
        TaskRuntime::shared().spawn(std::move(task));
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> due_;
};

std::mutex timing_mutex;
PrintTiming& timing_in_force() {
  static PrintTiming timing;
  return timing;
}

}  // namespace

PrintTiming print_timing() {
  std::lock_guard hold(timing_mutex);
  return timing_in_force();
}

ScopedPrintTiming::ScopedPrintTiming(PrintTiming timing) {
  std::lock_guard hold(timing_mutex);
  timing_in_force() = std::move(timing);
}

ScopedPrintTiming::~ScopedPrintTiming() {
  std::lock_guard hold(timing_mutex);
  timing_in_force() = PrintTiming{};
}

void start_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timing = print_timing();
  if (timing.start_after) return timing.start_after(delay, std::move(task));
  TimerThread::shared().add(delay, std::move(task));
}

}  // namespace noteloom::native_print

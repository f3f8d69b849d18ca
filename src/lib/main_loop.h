// MainLoop: the main thread's task queue when no desktop event loop runs (the development
// bridge). Synchronous commands run here one at a time, as they do on the GTK main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace noteloom {

class MainLoop {
 public:
  // Queues `task`. Thread-safe.
  void post(std::function<void()> task);

  // Ends run() with `status` after the task now running. Thread-safe.
  void quit(int status);

  // Runs queued tasks on the calling thread until quit(); returns the status given to quit().
  int run();

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_status_;
};

}  // namespace noteloom

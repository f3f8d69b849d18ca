/*
 * Passes tasks from any thread, through a mutex-guarded queue, to the one thread inside run().
 */
#include "lib/main_loop.h"

namespace noteloom {

void MainLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void MainLoop::quit(int status) {
  {
    std::lock_guard lock(mutex_);
    if (!exit_status_) exit_status_ = status;
  }
  wake_.notify_one();
}

int MainLoop::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return exit_status_.has_value() || !tasks_.empty(); });
      // Tested before the queue, so tasks still waiting after quit() never run.
      if (exit_status_) return *exit_status_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The mutex is free here, so a task may call post().
    task();
  }
}

}  // namespace noteloom

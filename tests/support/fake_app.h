// An AppHandle for tests: records emitted events and exit requests, runs main-thread tasks inline.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/app_handle.h"

namespace noteloom::testing {

// The mutex lets commands emit from other threads while a test reads; the getters return copies
// taken under it.
class FakeApp : public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
  }
  void request_exit(int status) override {
    std::lock_guard lock(mutex_);
    exit_status_ = status;
  }
  // The task has finished when this returns. No lock is held, so it may itself emit or request an
  // exit.
  void run_on_main(std::function<void()> task) override { task(); }
  StateRegistry& state() override { return state_; }

  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Empty until an exit is requested; a later request replaces the status.
  std::optional<int> exit_status() {
    std::lock_guard lock(mutex_);
    return exit_status_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  std::optional<int> exit_status_;
  StateRegistry state_;
};

}  // namespace noteloom::testing

// The one-shot report of a preview window's first finished load (or of the window going away
// before it), which the prepare waits for. The report is taken out before it is given, behind its
// own small mutex, so a second finished load (a reload) reports nothing.
#pragma once

#include <chrono>
#include <future>
#include <mutex>
#include <optional>

namespace noteloom::native_print {

class LoadSignal {
 public:
  LoadSignal() : report_(std::in_place), outcome_(report_->get_future()) {}

  // Called by the window hooks: true for a finished load, false for a window gone first.
  void fire(bool loaded) {
    std::optional<std::promise<bool>> taken;
    {
      std::lock_guard hold(mutex_);
      taken.swap(report_);
    }
    if (taken) taken->set_value(loaded);
  }

  // True when a finished load was reported within `limit`. REQUIRES: called once.
  bool wait_loaded(std::chrono::milliseconds limit) {
    return outcome_.wait_for(limit) == std::future_status::ready && outcome_.get();
  }

 private:
  std::mutex mutex_;
  std::optional<std::promise<bool>> report_;
  std::future<bool> outcome_;
};

}  // namespace noteloom::native_print

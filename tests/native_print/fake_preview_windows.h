// A window layer for the print tests: records what the print actions ask of it, answers with a
// finished load at once unless told not to, and can refuse to build a window.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/preview_windows.h"

namespace noteloom::native_print::testing {

class FakePreviewWindows final : public platform::PreviewWindows {
 public:
  bool main_window_exists() const override {
    std::lock_guard hold(mutex_);
    return main_window_;
  }

  Status<> open_hidden(const platform::PreviewWindowSetup& setup,
                       platform::PreviewWindowHooks hooks) override {
    std::function<void()> loaded;
    {
      std::lock_guard hold(mutex_);
      if (build_error_) return fail(*build_error_);
      specs_.push_back(setup);
      if (loads_) loaded = hooks.loaded;
      open_.emplace(setup.label, std::move(hooks));
    }
    if (loaded) loaded();
    return ok_status();
  }

  bool exists(const std::string& label) const override {
    std::lock_guard hold(mutex_);
    return open_.contains(label);
  }

  Status<> show_and_print(const std::string& label) override {
    std::lock_guard hold(mutex_);
    printed_.push_back(label);
    return ok_status();
  }

  Status<> close(const std::string& label) override { return destroy(label); }

  // As if the window were destroyed for any reason (the user closed it).
  Status<> destroy(const std::string& label) {
    std::function<void()> destroyed;
    {
      std::lock_guard hold(mutex_);
      auto found = open_.find(label);
      if (found == open_.end()) return ok_status();
      destroyed = std::move(found->second.destroyed);
      open_.erase(found);
      closed_.push_back(label);
    }
    if (destroyed) destroyed();
    return ok_status();
  }

  void set_main_window(bool exists) {
    std::lock_guard hold(mutex_);
    main_window_ = exists;
  }
  void set_loads(bool loads) {
    std::lock_guard hold(mutex_);
    loads_ = loads;
  }
  void set_build_error(std::optional<std::string> error) {
    std::lock_guard hold(mutex_);
    build_error_ = std::move(error);
  }

  std::vector<platform::PreviewWindowSetup> specs() const {
    std::lock_guard hold(mutex_);
    return specs_;
  }
  std::vector<std::string> printed() const {
    std::lock_guard hold(mutex_);
    return printed_;
  }
  std::vector<std::string> closed() const {
    std::lock_guard hold(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  bool main_window_ = true;
  bool loads_ = true;
  std::optional<std::string> build_error_;
  std::map<std::string, platform::PreviewWindowHooks> open_;
  std::vector<platform::PreviewWindowSetup> specs_;
  std::vector<std::string> printed_;
  std::vector<std::string> closed_;
};

}  // namespace noteloom::native_print::testing

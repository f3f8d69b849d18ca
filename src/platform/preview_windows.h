// Hidden secondary windows that show one private page each (the print previews), as the back end's
// commands ask for them. The desktop shell installs its implementation for the run with
// ScopedPreviewWindows; tests install a fake. A run without a window (the development bridge)
// installs none, and no preview can be opened there.
//
// Threading: every member is called on the main thread (callers hop there with
// AppHandle::run_on_main); the hooks are called there too.
#pragma once

#include <functional>
#include <string>

#include "lib/result.h"

namespace noteloom::platform {

struct PreviewWindowSetup {
  std::string label;  // the window's and its web view's label, as private schemes see it
  std::string url;    // the only address the view may load
  std::string title;
  int width = 860;
  int height = 1000;
};

struct PreviewWindowHooks {
  std::function<void()> loaded;     // each time a load of the page finishes
  std::function<void()> destroyed;  // once, when the window is destroyed for any reason
};

class PreviewWindows {
 public:
  virtual ~PreviewWindows() = default;

  virtual bool main_window_exists() const = 0;

  // Builds the hidden window, attaches `hooks` and starts loading the setup's URL. Its web view runs
  // no script, keeps no website data, loads nothing but that URL, opens no other window and has no
  // message handler. Fails with the shell's sentence when the window cannot be built.
  virtual Status<> open_hidden(const PreviewWindowSetup& setup, PreviewWindowHooks hooks) = 0;

  virtual bool exists(const std::string& label) const = 0;

  // Shows the window, gives it the focus and starts the print operation of its web view.
  // REQUIRES: exists(label).
  virtual Status<> show_and_print(const std::string& label) = 0;

  // Closes the window if it exists; no window is no failure.
  virtual Status<> close(const std::string& label) = 0;
};

// The installed windows, or null when none are.
PreviewWindows* current_preview_windows();

// Installs `windows` for the lifetime of this object. REQUIRES: no two at once.
class ScopedPreviewWindows {
 public:
  explicit ScopedPreviewWindows(PreviewWindows& windows);
  ~ScopedPreviewWindows();
  ScopedPreviewWindows(const ScopedPreviewWindows&) = delete;
  ScopedPreviewWindows& operator=(const ScopedPreviewWindows&) = delete;

 private:
  PreviewWindows* previous_;
};

}  // namespace noteloom::platform

// The native save dialog as the back end's commands ask for it: a title, a proposed file name and
// the window to attach to; the answer comes later through a callback. The desktop shell installs
// its implementation at start-up with ScopedSaveDialog; tests install a fake that answers with a
// chosen path. With none installed, every request ends without an answer.
//
// Threading: show() may be called from any thread; an implementation hops to its UI thread itself.
// The callback is called at most once, from any thread; dropping it uncalled means the dialog went
// away without an answer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace noteloom::platform {

struct SaveDialogRequest {
  std::string title;
  std::string proposed_name;
  std::string window_label;
};

// The user's answer: the chosen destination as the dialog gave it, or none when cancelled.
struct SaveDialogAnswer {
  std::optional<std::string> destination;
};

using SaveDialogCallback = std::function<void(SaveDialogAnswer)>;

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  virtual void show(const SaveDialogRequest& request, SaveDialogCallback answer) = 0;
};

// The installed dialog, or null when none is.
SaveDialog* current_save_dialog();

// Installs `dialog` for the lifetime of this object. REQUIRES: no two at once.
class ScopedSaveDialog {
 public:
  explicit ScopedSaveDialog(SaveDialog& dialog);
  ~ScopedSaveDialog();
  ScopedSaveDialog(const ScopedSaveDialog&) = delete;
  ScopedSaveDialog& operator=(const ScopedSaveDialog&) = delete;

 private:
  SaveDialog* previous_;
};

}  // namespace noteloom::platform

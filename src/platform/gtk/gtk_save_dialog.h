// The native save dialog of the desktop window, for commands that save a copy of a file.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/save_dialog.h"

namespace noteloom::platform::gtk {

class GtkSaveDialog final : public SaveDialog {
 public:
  // `parent` is asked on the main thread for the window to attach to; null means it has closed.
  explicit GtkSaveDialog(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  // Shows a GtkFileChooserNative on the main thread. The answer is the chosen local path, or none
  // when cancelled; with the window gone the callback is dropped. No overwrite confirmation: the
  // caller links the copy in place and never replaces an existing file.
  void show(const SaveDialogRequest& request, SaveDialogCallback answer) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace noteloom::platform::gtk

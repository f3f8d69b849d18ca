// The installed native save dialog; see save_dialog.h.
#include "platform/save_dialog.h"

#include <atomic>

namespace noteloom::platform {
namespace {
std::atomic<SaveDialog*> installed{nullptr};
}  // namespace

SaveDialog* current_save_dialog() { return installed.load(); }

ScopedSaveDialog::ScopedSaveDialog(SaveDialog& dialog) : previous_(installed.exchange(&dialog)) {}
ScopedSaveDialog::~ScopedSaveDialog() { installed.store(previous_); }

}  // namespace noteloom::platform

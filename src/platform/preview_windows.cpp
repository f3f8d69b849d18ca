// The installed preview windows; see preview_windows.h.
#include "platform/preview_windows.h"

#include <atomic>

namespace noteloom::platform {
namespace {
std::atomic<PreviewWindows*> installed{nullptr};
}  // namespace

PreviewWindows* current_preview_windows() { return installed.load(); }

ScopedPreviewWindows::ScopedPreviewWindows(PreviewWindows& windows)
    : previous_(installed.exchange(&windows)) {}
ScopedPreviewWindows::~ScopedPreviewWindows() { installed.store(previous_); }

}  // namespace noteloom::platform

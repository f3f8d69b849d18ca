#include "sync/session/applied_notice.h"

namespace noteloom::sync {

AppliedNotice make_applied_notice(AppHandle& app) {
  AppHandle* handle = &app;
  return std::make_shared<const std::function<void()>>(
      [handle] { handle->emit(kRemoteSyncAppliedEvent, Json(nullptr)); });
}

}  // namespace noteloom::sync

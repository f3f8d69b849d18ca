// The on-applied notice: the callback the live channel calls after each successful pass that a
// frame of the service started. It tells the web UI to refresh its vault views by emitting the
// global event "noteloom:remote-sync-applied" with a null payload.
//
// Threading: the callable may be called from any thread, any number of times.
// REQUIRES: `app` outlives every copy of the notice (the application handle lives as long as the
// process serves commands).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "lib/app_handle.h"

namespace noteloom::sync {

inline constexpr std::string_view kRemoteSyncAppliedEvent = "noteloom:remote-sync-applied";

using AppliedNotice = std::shared_ptr<const std::function<void()>>;

// AppHandle::emit reports no failure (it ignores its own), so there is nothing to log here.
AppliedNotice make_applied_notice(AppHandle& app);

}  // namespace noteloom::sync

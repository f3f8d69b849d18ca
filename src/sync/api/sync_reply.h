// Turning cloud-side results into command replies: a SyncError crosses as its display text.
#pragma once

#include "lib/command.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync {

inline CommandReply to_reply(SyncResult<Json> result) {
  if (!result) return fail(result.error().display_text());
  return std::move(*result);
}

}  // namespace noteloom::sync

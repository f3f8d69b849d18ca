// A pass's report as the compact JSON object the web UI receives, members in declaration order.
#pragma once

#include <string>

#include "sync/api/sync_error.h"
#include "sync/engine/engine.h"

namespace noteloom::sync {

// Fails (Decode kind) only when a text in the report is not valid UTF-8.
SyncResult<std::string> sync_report_json(const SyncReport& report);

}  // namespace noteloom::sync

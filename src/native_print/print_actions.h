// The three print actions the web UI calls, in this order: prepare (the cloud renders the document
// as HTML, which loads into a hidden, locked-down window), open (that window shows and puts up the
// print dialog), and discard (when anything failed between the two).
//
// Failures are sync errors, which reach the web UI as their display text. Prepare and open run on
// workers of the task runtime and hop to the main loop for every window operation; discard runs on
// the main thread. The preview map's lock is never held across a cloud request, a wait or a window
// operation.
#pragma once

#include <string>

#include "lib/app_handle.h"
#include "sync/api/sync_error.h"

namespace noteloom::native_print {

struct PrintSnapshot {
  std::string vault_path;
  std::string expected_actor;
  std::string path;         // the document's vault path
  std::string source_hash;  // the document's content hash
  std::string request_id;   // a UUID the web UI minted
};

// The label of the preview window, once its page has loaded.
sync::SyncResult<std::string> native_print_prepare(const PrintSnapshot& snapshot,
                                                   const std::string& caller_label, AppHandle& app);

sync::SyncResult<Unit> native_print_open(const std::string& vault_path, const std::string& expected_actor,
                                         const std::string& window_label, const std::string& caller_label,
                                         AppHandle& app);

// REQUIRES: main thread.
sync::SyncResult<Unit> native_print_discard(const std::string& window_label, const std::string& caller_label);

}  // namespace noteloom::native_print

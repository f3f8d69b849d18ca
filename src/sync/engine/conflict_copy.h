// Conflict copies: local bytes that a cloud change is about to replace or remove, kept beside the
// file under a name that holds ".conflict-", which the scan never takes, so they stay on this
// device and never sync.
//
// A copy never replaces anything: when its name is taken, "-2", "-3", … follow the number. The
// copy is written to an exclusive temporary file, flushed, hard-linked to its name and the folder
// flushed; a failure anywhere is an error and leaves the original file untouched.
//
//   conflict_path_for("notes/a.md", "dev1", 7)      // "notes/a.conflict-dev1-7.md"
//   conflict_path_for("notes/a.md", "dev1", 7, 2)   // "notes/a.conflict-dev1-7-2.md"
//   auto copy = engine.write_conflict_file_with_tag(record, device_id, record.last_synced_seq);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sync/api/sync_error.h"

namespace noteloom::sync {

class Engine;

// The copy's vault-relative name: the path split at its last "." (also inside a folder name) into
// stem and extension ("md" when there is no "."), then "{stem}.conflict-{tag}-{number}.{ext}";
// from `duplicate` 2 on, "-{duplicate}" follows the number.
std::string conflict_path_for(std::string_view path, std::string_view tag, std::int64_t number,
                              int duplicate = 1);

// Renames the vault file at `path` to the first free conflict-copy name (rename that never
// replaces; its folders created, the folder flushed) and returns that name. For deletions, where
// the local bytes must survive but the file must leave its place. A file that is not there is an
// Io error: the caller knows it exists. REQUIRES: `path` passed check_cloud_path.
SyncResult<std::string> move_to_conflict_copy(Engine& engine, const std::string& path, std::string_view tag,
                                              std::int64_t number);

}  // namespace noteloom::sync

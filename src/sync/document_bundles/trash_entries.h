// The journal side of the cloud Trash screens: the records the local recovery dialog lists, and
// the record a restore from the cloud Trash starts from when the vault has none for the document.
//
//   auto entries = trash_entries(vault, actor);            // trashed, under way, moves in conflict
//   auto record = import_remote_trash(vault, actor, path, document_id, base_revision, resolved);
//   auto begun = begin_lifecycle(vault, actor, path, "restore", record->version, key);
//
// The imported record ("trashed", version 0) protects the path from the moment it is written, so
// no plain page can appear there while the restore runs; no page file is written here.
//
// Locking: both hold WRITE_LOCK for their whole run (REQUIRES: the thread does not hold it) and
// make no network request.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"

namespace noteloom::sync::document_bundles {

// The records of `actor` that are in the cloud Trash, have a Trash, restore, copy or move under
// way, or ended in conflict after a move, in the journal's storage order.
SyncResult<std::vector<DocumentBundle>> trash_entries(const std::filesystem::path& vault,
                                                      std::string_view actor);

// The "trashed" record of `path` built from `resolved` (GET /documents/{id}), once it is the
// trashed document `document_id` of `actor` at `path` at revision `base_revision`. An unchanged
// record that an earlier attempt imported is answered as it is; any other record at the path, a
// record of the document at another path, or anything on disk at the path refuses the import.
SyncResult<DocumentBundle> import_remote_trash(const std::filesystem::path& vault, std::string_view actor,
                                               std::string_view path, std::string_view document_id,
                                               std::string_view base_revision, const Json& resolved);

}  // namespace noteloom::sync::document_bundles

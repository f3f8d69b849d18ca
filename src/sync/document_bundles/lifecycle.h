// Trash and restore of a rich page as a two-phase journal operation.
//
//   begin_lifecycle   checks the record and the page, writes the recovery snapshot
//                     "{archiveKey}.json" and records the operation ("trashing" / "restoring");
//   sync_lifecycle    sends the operation's request once (a stored receipt is never re-sent) and
//                     finishes with the receipt;
//   finish_lifecycle  checks the receipt, stores it, does the disk work (Trash: archive link
//                     "{archiveKey}.md", then page removal; restore: page creation that never
//                     replaces a file) and completes the record ("trashed" / "clean").
//
// Every step is durable before the next starts, so a crash or a lost connection anywhere is picked
// up by the next sync_lifecycle, and a refusal stops in "conflict" with the snapshot, the archive
// and the page all kept.
//
//   auto run = engine.lock_run();
//   auto begun = begin_lifecycle(vault, actor, "notes/a.md", "trash", version, key);
//   if (!begun) return begun.failure();
//   auto done = sync_lifecycle(vault, actor, "notes/a.md", engine.client());
//
// Locking: begin and finish take WRITE_LOCK for their whole run; sync_lifecycle takes it only
// inside its journal steps, never across the request. Callers of sync_lifecycle hold the engine's
// run lock and not WRITE_LOCK.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/json.h"
#include "platform/file_ops.h"
#include "sync/api/api_client.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"

namespace noteloom::sync::document_bundles {

// Records a "trash" or "restore" operation on the record of `path` (version unchanged). The
// record is unchanged when it fails; a snapshot file it created stays.
SyncResult<DocumentBundle> begin_lifecycle(const std::filesystem::path& vault, std::string_view actor,
                                           std::string_view path, std::string_view kind,
                                           std::int64_t expected_version, std::string_view idempotency_key,
                                           platform::FileOps& ops = platform::default_file_ops());

// Whether `receipt` is the service's answer to operation `kind` on `record`'s document and
// revision. Fails with the receipt-mismatch sentence (other kind).
Status<SyncError> validate_lifecycle_receipt(const DocumentBundle& record, std::string_view kind,
                                             const Json& receipt);

// Stores a valid receipt, does the disk step and completes the record. A failed disk step leaves
// the record in "conflict" with the receipt kept (in the operation and in `remote`) and returns
// that failure.
SyncResult<DocumentBundle> finish_lifecycle(const std::filesystem::path& vault, std::string_view actor,
                                            std::string_view path, const Json& receipt,
                                            platform::FileOps& ops = platform::default_file_ops());

// Sends the recorded operation unless its receipt is stored, then finishes it. A failed request
// records its text as `error`, and "conflict" for a definitive refusal (Conflict, or Api 403, 404,
// 409); a failed finish records "conflict". A record in "conflict" is never sent again.
// Copy and move operations finish through finish_file_operation (file_operation.h) and answer the
// destination's record; Trash and restore answer the record of `path`.
// REQUIRES: the engine's run lock held, WRITE_LOCK not held.
SyncResult<DocumentBundle> sync_lifecycle(const std::filesystem::path& vault, std::string_view actor,
                                          std::string_view path, const ApiClient& client,
                                          platform::FileOps& ops = platform::default_file_ops());

}  // namespace noteloom::sync::document_bundles

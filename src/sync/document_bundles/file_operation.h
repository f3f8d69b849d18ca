// Copy and move of a rich page to another vault path, through the documents service.
//
//   begin_file_operation   checks the source record, its page and the destination, writes the
//                          recovery snapshot "{archiveKey}.json" and records the operation
//                          ("copying" / "moving");
//   sync_lifecycle         (lifecycle.h) sends it once and hands the receipt to the finish step;
//   finish_file_operation  checks and stores the receipt, creates the destination record and page
//                          (never over an existing file), for a move sets the old page aside as
//                          "{archiveKey}.md" and removes it, then commits both records at once.
//
// Every step refuses rather than overwrites, and every step of the finish can meet what an
// interrupted earlier attempt left and carry on from there, so calling it again with the same
// receipt completes the operation.
//
//   auto run = engine.lock_run();
//   auto begun = begin_file_operation(vault, actor, "notes/a.md", "move", "notes/b.md", version, key);
//   if (!begun) return begun.failure();
//   auto moved = sync_lifecycle(vault, actor, "notes/a.md", engine.client());  // the destination's record
//
// Locking: begin and finish take WRITE_LOCK for their whole run; callers hold the engine's run lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "lib/json.h"
#include "platform/file_ops.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"

namespace noteloom::sync::document_bundles {

// Records a "copy" or "move" of the record of `path` to `destination`. A refusal leaves no trace;
// a failure after the snapshot was written keeps the snapshot and leaves the record unchanged.
SyncResult<DocumentBundle> begin_file_operation(const std::filesystem::path& vault, std::string_view actor,
                                                std::string_view path, std::string_view kind,
                                                std::string_view destination, std::int64_t expected_version,
                                                std::string_view idempotency_key,
                                                platform::FileOps& ops = platform::default_file_ops());

// Whether `receipt` is the service's copy or move of `record`'s exact revision to the operation's
// destination. Fails with the receipt sentence (other kind). Pure.
Status<SyncError> validate_file_receipt(const DocumentBundle& record, const LifecycleOperation& operation,
                                        const Json& receipt);

// Finishes the copy or move recorded on `path` with the service's `receipt` and answers the
// destination's record. A valid receipt is stored before anything else, so the request is never
// sent again. Called by sync_lifecycle only.
SyncResult<DocumentBundle> finish_file_operation(const std::filesystem::path& vault, std::string_view actor,
                                                 std::string_view path, const Json& receipt,
                                                 platform::FileOps& ops = platform::default_file_ops());

}  // namespace noteloom::sync::document_bundles

/*
 * Carries one journal record through a Trash or restore by rewriting its `lifecycle` field and
 * saving the row between steps. The request is built and stored at begin, sync_lifecycle posts
 * that stored copy, and the reply must match the record before it is stored next to the request.
 * Files are touched only after that, and complete() then turns the operation into
 * `completed_lifecycle`. The record's version links the phases: begin copies it into the
 * operation, and finish compares the two to notice a draft saved in between.
 */
#include "sync/document_bundles/lifecycle.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/file_operation.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle_disk.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/recovery_snapshot.h"
#include "sync/document_bundles/staged_metadata.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;

// Bound for the list complete() appends to: at 1024 entries the next id makes 1025, and the oldest
// is dropped from the front.
constexpr std::size_t kMaxAcknowledgedRevisionIds = 1024;

constexpr const char* kMissingJournal = "Missing rich journal.";
constexpr const char* kMissingOperation = "Missing Trash operation.";

// The recovery snapshot: the record before begin changed it, the page's text (trash) and the kind,
// pretty-printed with sorted keys. Invalid UTF-8 in the page becomes U+FFFD, so encoding cannot fail.
std::string snapshot_text(const DocumentBundle& record, std::string_view kind,
                          const std::optional<std::string>& page) {
  // A restore has no page to keep, so "localMarkdown" is then an explicit null and not an absent
  // key.
  const Json snapshot{{"bundle", record.embedded()},
                      {"localMarkdown", page ? Json(*page) : Json(nullptr)},
                      {"operation", std::string(kind)}};
  return snapshot.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Names the accepted revision as the base of the operation. With revision "r7" and key "k1" a
// trash sends baseRevision "r7" and idempotencyKey "k1"; a restore adds revisionId "r7", the
// revision to bring back. A record whose revision has no id sends null.
Json lifecycle_request(const DocumentBundle& record, std::string_view kind, std::string_view key) {
  const Json& revision_id = member(record.revision, "id");
  Json request{{"baseRevision", revision_id}, {"idempotencyKey", std::string(key)}};
  if (kind == "restore") request["revisionId"] = revision_id;
  return request;
}

// Everything begin checks before it writes, in order; the page's bytes for a trash.
SyncResult<std::optional<std::string>> check_begin(const fs::path& vault, const DocumentBundle& record,
                                                   std::string_view actor, std::string_view kind,
                                                   std::int64_t expected_version, std::string_view key) {
  // The caller must be both the record's actor and its owner, so a record whose two ids differ is
  // refused for everyone.
  if (actor != record.actor_id || actor != record.owner_id) {
    return fail(SyncError::auth("This Trash operation belongs to another account."));
  }
  // The key becomes part of the snapshot's and the archive's file names, and the kind the last
  // segment of the request path, so both are checked before anything is built from them.
  if (!document_routes::valid_export_id(key) || (kind != "trash" && kind != "restore")) {
    return fail(SyncError::other("Invalid Trash operation."));
  }
  // One operation at a time: a staged save, a save in flight or a recorded operation blocks a new
  // one. The version must be the one the caller saw, so a caller holding 4 is refused once the
  // record is at 5.
  if (record.pending || record.inflight || record.lifecycle || record.version != expected_version) {
    return fail(SyncError::other("The document changed. Save and review it before trying again."));
  }
  auto page = safe_path(vault, record.path);
  if (!page) return page.failure();
  // Trash starts only from "clean" and restore only from "trashed", so a record in "conflict" is
  // turned away here.
  if (record.status != (kind == "trash" ? "clean" : "trashed")) {
    return fail(SyncError::other("Resolve this document's pending operation before continuing."));
  }
  if (kind == "restore") {
    // Refuses before the service is asked. restore_page looks again later, because a page can
    // appear while the request is under way.
    if (name_exists(*page)) {
      return fail(
          SyncError::other("A local page already occupies the original path. It was not overwritten."));
    }
    return std::optional<std::string>();
  }
  auto bytes = read_page_bytes(*page);
  if (!bytes) return bytes.failure();
  // A differing hash means an edit the journal has not seen, which the Trash would take away. The
  // bytes checked here are the ones returned for the snapshot, so there is no second read between
  // which the file could change.
  if (sha256_hex(*bytes) != record.disk_hash) {
    return fail(SyncError::other("The local source changed. No Trash operation was started."));
  }
  return std::optional<std::string>(std::move(*bytes));
}

// The record of `path` under the caller's WRITE_LOCK, refused when there is none.
SyncResult<DocumentBundle> existing_record(sqlite::Connection& connection, std::string_view path) {
  // Two layers to unwrap: the outer failure is a read error, while an empty inner optional means
  // there is no row for the path.
  auto record = read_row(connection, path);
  if (!record) return record.failure();
  if (!*record) return fail(SyncError::other(kMissingJournal));
  return std::move(**record);
}

// The finished record: the receipt's revision accepted, the operation moved to completion.
void complete(DocumentBundle& record, const Json& receipt) {
  // Needs `lifecycle` to be set. This is a reference into it, so the kind, request and receipt
  // must be taken before the reset below.
  LifecycleOperation& operation = *record.lifecycle;
  record.revision = member(receipt, "revision");
  // Kind and request are kept with the receipt so that the same command sent again can be
  // recognised by its key and answered from the record.
  record.completed_lifecycle = LifecycleCompletion{operation.kind, operation.request, receipt};
  const bool trashed = operation.kind == "trash";
  record.lifecycle.reset();
  // The version rises only on completion. Until then it still equals the one begin noted, which is
  // what lets finish_lifecycle detect any other change.
  record.version += 1;
  record.remote = nullptr;
  record.error.reset();
  record.status = trashed ? "trashed" : "clean";
  // Taken for both kinds: a trashed record goes on naming the hash of its content although its
  // page is gone.
  const Json& hash = member(record.revision, "contentHash");
  record.disk_hash = hash.is_string() ? hash.get<std::string>() : std::string();
  const Json& id = member(record.revision, "id");
  if (id.is_string()) {
    auto& ids = record.acknowledged_revision_ids;
    ids.push_back(id.get<std::string>());
    if (ids.size() > kMaxAcknowledgedRevisionIds) ids.erase(ids.begin());
  }
}

// Picks the file work from the operation's kind. It needs the receipt already stored in the
// operation, because a restore takes its text from there. `changed` is tested first, since
// removing or creating the page would then act on a state older than the draft.
Status<SyncError> disk_step(const fs::path& vault, const DocumentBundle& record, bool changed,
                            const fs::path& page, const fs::path& recovery, platform::FileOps& ops) {
  if (changed) {
    return fail(SyncError::other(
        "The cloud Trash operation finished, but a newer local draft was kept for recovery."));
  }
  const LifecycleOperation& operation = *record.lifecycle;
  if (operation.kind == "trash") {
    // Archive key and hash are the ones stored at begin, so a repeated run looks for the same
    // archive file and the same bytes.
    return trash_page(page, recovery / (operation.archive_key + ".md"), operation.disk_hash, ops);
  }
  return restore_page(vault, record.path, page, member(member(operation.receipt, "revision"), "content"),
                      ops);
}

// A refusal that puts the record in "conflict": the service said no, not "not now".
bool is_definitive(const SyncError& error) {
  if (error.kind() == SyncErrorKind::kConflict) return true;
  // Other API statuses, 500 for example, answer false, so the stored request can be sent again
  // under the same key.
  return error.kind() == SyncErrorKind::kApi &&
         (error.status() == 403 || error.status() == 404 || error.status() == 409);
}

}  // namespace

SyncResult<DocumentBundle> begin_lifecycle(const fs::path& vault, std::string_view actor,
                                           std::string_view path, std::string_view kind,
                                           std::int64_t expected_version, std::string_view idempotency_key,
                                           platform::FileOps& ops) {
  // Held from reading the row to saving it, so the checks and the write concern the same state of
  // the record.
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto record = existing_record(*connection, path);
  if (!record) return record.failure();
  auto page = check_begin(vault, *record, actor, kind, expected_version, idempotency_key);
  if (!page) return page.failure();
  auto recovery = recovery_dir(vault);
  if (!recovery) return recovery.failure();

  // Document "d1" and key "k1" give "d1-k1", hence "d1-k1.json" for the snapshot and later
  // "d1-k1.md" for the archive. Including the key keeps a second Trash of the same document from
  // meeting the first one's files.
  const std::string archive_key = record->document_id + "-" + std::string(idempotency_key);
  const std::string snapshot = snapshot_text(*record, kind, *page);
  // Comes before the row changes, so a row saying "trashing" or "restoring" already has its
  // snapshot on disk. A failure here returns with the row as it was.
  auto written = keep_snapshot(*recovery, archive_key + ".json", snapshot, ops);
  if (!written) return written.failure();

  // The version and hash are noted as they stand now, for comparison at finish. The null receipt
  // tells sync_lifecycle that the request has still to be answered.
  record->lifecycle = LifecycleOperation{std::string(kind), lifecycle_request(*record, kind, idempotency_key),
                                         record->version,   record->disk_hash,
                                         archive_key,       nullptr};
  record->status = kind == "trash" ? "trashing" : "restoring";
  record->error.reset();
  if (auto persisted = persist(*connection, *record); !persisted) return persisted.failure();
  return std::move(*record);
}

// member() reads an absent value as null, and two nulls compare equal, so the revision id must
// first be a non-empty string before the document's revisionId is compared with it. That id is not
// compared with the record's: a receipt under a new id is accepted as long as content, hash and
// metadata are the same. A trash receipt must carry trashedAt; for a restore it must be null or
// absent.
Status<SyncError> validate_lifecycle_receipt(const DocumentBundle& record, std::string_view kind,
                                             const Json& receipt) {
  const Json& document = member(receipt, "document");
  const Json& revision = member(receipt, "revision");
  const Json& revision_id = member(revision, "id");
  const Json& trashed_at = member(document, "trashedAt");
  const bool matches = revision_id.is_string() && !revision_id.get_ref<const std::string&>().empty() &&
                       is_text_equal(member(document, "id"), record.document_id) &&
                       is_text_equal(member(document, "ownerId"), record.owner_id) &&
                       is_text_equal(member(document, "path"), record.path) &&
                       member(document, "revisionId") == revision_id &&
                       is_text_equal(member(revision, "documentId"), record.document_id) &&
                       member(revision, "content") == member(record.revision, "content") &&
                       member(revision, "contentHash") == member(record.revision, "contentHash") &&
                       comparable_metadata(member(revision, "metadata")) ==
                           comparable_metadata(member(record.revision, "metadata")) &&
                       (kind == "trash" ? !trashed_at.is_null() : trashed_at.is_null());
  if (!matches) {
    return fail(SyncError::other(
        "The Trash receipt no longer matches this document. Its local source and recovery snapshot were "
        "retained."));
  }
  return Unit{};
}

SyncResult<DocumentBundle> finish_lifecycle(const fs::path& vault, std::string_view actor,
                                            std::string_view path, const Json& receipt,
                                            platform::FileOps& ops) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto record = existing_record(*connection, path);
  if (!record) return record.failure();
  if (!record->lifecycle) return fail(SyncError::other(kMissingOperation));
  if (actor != record->actor_id) return fail(SyncError::auth("The signed-in account changed."));
  // Must pass before the receipt is stored, because a stored receipt stops the request from being
  // sent and is what the disk step works from.
  if (auto valid = validate_lifecycle_receipt(*record, record->lifecycle->kind, receipt); !valid) {
    return valid.failure();
  }

  // Stored before any disk work: from here on the request is never sent again.
  record->lifecycle->receipt = receipt;
  if (auto persisted = persist(*connection, *record); !persisted) return persisted.failure();

  // If begin noted version 4 and the record is now at 5, or a save is staged or in flight, the
  // user has moved on. The receipt is stored even so, since the service has already done its part.
  const bool changed = record->version != record->lifecycle->version || record->pending || record->inflight;
  auto page = safe_path(vault, record->path);
  if (!page) return page.failure();
  auto recovery = recovery_dir(vault);
  if (!recovery) return recovery.failure();

  if (auto done = disk_step(vault, *record, changed, *page, *recovery, ops); !done) {
    // The operation stays in the record, so begin_lifecycle refuses to start another over it. The
    // disk failure is what the caller gets, unless saving the conflict fails too.
    record->status = "conflict";
    record->error = done.error().display_text();
    record->remote = receipt;
    if (auto persisted = persist(*connection, *record); !persisted) return persisted.failure();
    return done.failure();
  }
  // If the run stops before the save below, the row still holds the operation and its receipt, and
  // the next run repeats the disk step, which recognises work already done.
  complete(*record, receipt);
  if (auto persisted = persist(*connection, *record); !persisted) return persisted.failure();
  return std::move(*record);
}

SyncResult<DocumentBundle> sync_lifecycle(const fs::path& vault, std::string_view actor,
                                          std::string_view path, const ApiClient& client,
                                          platform::FileOps& ops) {
  auto cached_record = cached(vault, actor, path);
  if (!cached_record) return cached_record.failure();
  if (!*cached_record) return fail(SyncError::other(kMissingJournal));
  const DocumentBundle& record = **cached_record;
  if (!record.lifecycle) return fail(SyncError::other(kMissingOperation));
  // Answers with the stored error and goes no further, so neither the request nor the disk work is
  // repeated while the status stands.
  if (record.status == "conflict") {
    return fail(
        SyncError::other(record.error.value_or("Review this Trash recovery bundle before continuing.")));
  }
  const LifecycleOperation& operation = *record.lifecycle;

  // Non-null when an earlier run stored the answer and stopped during the disk work; this run then
  // goes straight to finishing.
  Json receipt = operation.receipt;
  if (receipt.is_null()) {
    // The kind doubles as the last path segment: document "d1" being trashed posts to "/d1/trash".
    // The body is the stored request, so a retry carries the same idempotency key.
    auto answer =
        client.documents_request("POST", "/" + record.document_id + "/" + operation.kind, operation.request);
    if (!answer) {
      auto noted =
          note_error(vault, path, answer.error().display_text(), std::nullopt, is_definitive(answer.error()));
      if (!noted) return noted.failure();
      return answer.failure();
    }
    receipt = std::move(*answer);
  }

  const bool file_operation = operation.kind == "copy" || operation.kind == "move";
  auto finished = file_operation ? finish_file_operation(vault, actor, path, receipt, ops)
                                 : finish_lifecycle(vault, actor, path, receipt, ops);
  if (!finished) {
    // Unlike a failed send, every failed finish is noted as definitive. finish_lifecycle has
    // already set "conflict" for a disk failure; this also covers its earlier returns, such as a
    // receipt that does not match.
    auto noted = note_error(vault, path, finished.error().display_text(), std::nullopt, true);
    if (!noted) return noted.failure();
  }
  return finished;
}

}  // namespace noteloom::sync::document_bundles

// The begin step of a copy or move: every check before anything is written, then the recovery
// snapshot, then the operation recorded on the source.
#include <string>
#include <utility>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/file_operation.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle_disk.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/recovery_snapshot.h"
#include "sync/document_bundles/write_guard.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;

constexpr const char* kOccupied =
    "A local page or protected operation occupies the destination. Nothing was overwritten.";

// The snapshot: the record before the operation, the destination, the page's text and the kind,
// indented with sorted keys. Invalid UTF-8 in the page becomes U+FFFD, so encoding cannot fail.
std::string snapshot_text(const DocumentBundle& record, std::string_view kind, std::string_view destination,
                          const std::string& page) {
  const Json snapshot{{"bundle", record.embedded()},
                      {"destination", std::string(destination)},
                      {"localMarkdown", page},
                      {"operation", std::string(kind)}};
  return snapshot.dump(2, ' ', false, Json::error_handler_t::replace);
}

// The body of the cloud request, which also names the destination for the write guard.
Json operation_request(const DocumentBundle& record, std::string_view destination, std::string_view key) {
  return Json{{"baseRevision", member(record.revision, "id")},
              {"idempotencyKey", std::string(key)},
              {"path", std::string(destination)}};
}

// The checks up to the source's bytes, in order; the source page's bytes when all hold.
SyncResult<std::string> check_begin(const fs::path& vault, const DocumentBundle& record,
                                    std::string_view actor, std::string_view kind,
                                    std::string_view destination, std::int64_t expected_version,
                                    std::string_view key) {
  if (actor != record.actor_id || actor != record.owner_id) {
    return fail(SyncError::auth("The linked document account changed."));
  }
  if ((kind != "copy" && kind != "move") || !document_routes::valid_export_id(key) ||
      destination == record.path) {
    return fail(SyncError::other("Choose a different, unused Markdown destination."));
  }
  if (record.version != expected_version || record.status != "clean" || record.pending || record.inflight ||
      record.lifecycle) {
    return fail(SyncError::other("The source changed. Save and review it before copying or moving."));
  }
  auto guarded = is_protected(vault, destination);
  if (!guarded) return guarded.failure();
  if (*guarded) return fail(SyncError::other(kOccupied));
  auto target = safe_path(vault, destination);
  if (!target) return target.failure();
  if (name_exists(*target)) return fail(SyncError::other(kOccupied));

  auto source = safe_path(vault, record.path);
  if (!source) return source.failure();
  auto bytes = read_page_bytes(*source);
  if (!bytes) return bytes.failure();
  if (sha256_hex(*bytes) != record.disk_hash) {
    return fail(SyncError::other("The source bytes changed. No file operation was started."));
  }
  return std::move(*bytes);
}

}  // namespace

SyncResult<DocumentBundle> begin_file_operation(const fs::path& vault, std::string_view actor,
                                                std::string_view path, std::string_view kind,
                                                std::string_view destination, std::int64_t expected_version,
                                                std::string_view idempotency_key, platform::FileOps& ops) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto stored = read_row(*connection, path);
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::other("Missing rich source journal."));
  DocumentBundle& record = **stored;
  auto page = check_begin(vault, record, actor, kind, destination, expected_version, idempotency_key);
  if (!page) return page.failure();

  auto recovery = recovery_dir(vault);
  if (!recovery) return recovery.failure();
  // A key already used for another operation of this document fails here with the io kind.
  const std::string archive_key = record.document_id + "-" + std::string(idempotency_key);
  const std::string snapshot = snapshot_text(record, kind, destination, *page);
  if (auto kept = keep_snapshot(*recovery, archive_key + ".json", snapshot, ops); !kept)
    return kept.failure();

  record.lifecycle =
      LifecycleOperation{std::string(kind), operation_request(record, destination, idempotency_key),
                         record.version,    record.disk_hash,
                         archive_key,       nullptr};
  record.status = kind == "copy" ? "copying" : "moving";
  record.error.reset();
  if (auto persisted = persist(*connection, record); !persisted) return persisted.failure();
  return std::move(record);
}

}  // namespace noteloom::sync::document_bundles

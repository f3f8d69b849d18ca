/*
 * Replaces a record's local state with a cloud document while keeping a copy of what is given up.
 * recover_cloud() holds one lock from reading the row to writing the page, checks the row and page
 * as they stand now, writes the recovery file from the untouched record, and only then changes the
 * record and the page. The order matters: after the resets the staged save could no longer be
 * written out.
 */
#include "sync/document_bundles/cloud_recovery.h"

#include <span>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/file_name_stamp.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/recorded_projection.h"

namespace noteloom::sync::document_bundles {
namespace {

// Whether `resolved` is still the record's document, at its path and out of the cloud Trash.
bool same_document(const Json& resolved, const DocumentBundle& record) {
  const Json& document = member(resolved, "document");
  return is_text_equal(member(document, "id"), record.document_id) &&
         is_text_equal(member(document, "ownerId"), record.owner_id) &&
         is_text_equal(member(document, "path"), record.path) && member(document, "trashedAt").is_null();
}

}  // namespace

std::string cloud_recovery_text(const DocumentBundle& record, const std::string& page_bytes) {
  const Json recovery{{"bundle", record.embedded()}, {"localMarkdown", page_bytes}};
  // Replacing bad bytes keeps a page with invalid UTF-8 recoverable; strict encoding would throw
  // here.
  return recovery.dump(2, ' ', false, Json::error_handler_t::replace);
}

SyncResult<DocumentBundle> recover_cloud(const std::filesystem::path& vault, std::string_view actor,
                                         std::string_view path, std::int64_t expected_version,
                                         std::string_view expected_disk_hash, const Json& resolved,
                                         platform::FileOps& ops) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto stored = read_row(*connection, path);
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::other("Missing rich journal."));
  DocumentBundle& record = **stored;
  if (record.lifecycle) {
    return fail(
        SyncError::other("Finish or review the protected Trash operation before replacing this bundle."));
  }
  auto file = safe_path(vault, path);
  if (!file) return file.failure();
  auto bytes = read_page_bytes(*file);
  if (!bytes) return bytes.failure();
  // The hashed bytes are the ones that later go into the recovery file, so what is kept is the
  // page the caller reviewed.
  if (record.actor_id != actor || record.version != expected_version ||
      sha256_hex(*bytes) != expected_disk_hash) {
    return fail(SyncError::other("The local recovery source changed. Review both versions again."));
  }
  if (!same_document(resolved, record)) {
    return fail(SyncError::other("The remote document moved or is unavailable. Keep the recovery bundle."));
  }
  const Json& revision = member(resolved, "revision");
  // Taken before the first write, so a revision without text is refused while nothing has changed.
  auto content = text_member(revision, "content");
  if (!content) return fail(SyncError::other("Missing cloud source."));

  // The checked folder, not a bare join: a link planted there must not carry the only copy of the
  // local text out of the vault. The folder is flushed with the file, so the file's name survives
  // a power cut that keeps the replaced page.
  auto folder = recovery_dir(vault);
  if (!folder) return folder.failure();
  // The time gives a second recovery of the same document a file name of its own.
  const std::string name = record.document_id + "-" + std::to_string(nanos_since_epoch()) + ".json";
  if (auto written = write_recovery_file(*folder, name, bytes_of(cloud_recovery_text(record, *bytes)), ops);
      !written) {
    return written.failure();
  }

  // Going from 7 to 8 makes a repeated call that still names 7 fail the version check above.
  record.version += 1;
  record.revision = revision;
  record.pending.reset();
  record.inflight.reset();
  record.error.reset();
  record.remote = nullptr;
  record.status = "clean";
  if (auto projected = persist_and_project(*connection, vault, path, record, *content, ops); !projected) {
    return projected.failure();
  }
  // `record` is a reference into `stored`, so without the move the whole record would be copied.
  return std::move(record);
}

}  // namespace noteloom::sync::document_bundles

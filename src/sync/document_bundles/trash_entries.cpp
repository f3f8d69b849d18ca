#include "sync/document_bundles/trash_entries.h"

#include <algorithm>
#include <optional>
#include <string>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle_disk.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_bundles {
namespace {

bool is_trash_entry(const DocumentBundle& record) {
  return record.status == "trashed" || record.lifecycle ||
         (record.status == "conflict" && record.completed_lifecycle &&
          record.completed_lifecycle->kind == "move");
}

// Whether `resolved` is still the trashed document the user previewed.
bool previewed(const Json& resolved, std::string_view actor, std::string_view path,
               std::string_view document_id, std::string_view base_revision,
               const std::string& content_hash) {
  const Json& document = member(resolved, "document");
  const Json& revision = member(resolved, "revision");
  const Json& revision_document = member(revision, "documentId");
  return document_routes::valid_export_id(document_id) &&
         is_text_equal(member(document, "id"), document_id) &&
         is_text_equal(member(document, "ownerId"), actor) &&
         is_text_equal(member(resolved, "role"), "owner") && is_text_equal(member(document, "path"), path) &&
         !member(document, "trashedAt").is_null() &&
         is_text_equal(member(document, "revisionId"), base_revision) &&
         is_text_equal(member(revision, "id"), base_revision) && revision_document.is_string() &&
         revision_document.get_ref<const std::string&>().size() == 36 &&
         is_text_equal(revision_document, document_id) &&
         is_text_equal(member(revision, "contentHash"), content_hash);
}

// The record an earlier attempt of this import wrote, unchanged since.
bool imported_before(const DocumentBundle& record, std::string_view actor, std::string_view document_id,
                     std::string_view base_revision) {
  return record.actor_id == actor && record.document_id == document_id &&
         is_text_equal(member(record.revision, "id"), base_revision) && record.status == "trashed" &&
         !record.lifecycle && !record.inflight && !record.pending;
}

}  // namespace

SyncResult<std::vector<DocumentBundle>> trash_entries(const std::filesystem::path& vault,
                                                      std::string_view actor) {
  WriteLockGuard lock;
  auto records = list(vault);
  if (!records) return records.failure();
  std::erase_if(*records, [&](const DocumentBundle& record) {
    return record.actor_id != actor || !is_trash_entry(record);
  });
  return std::move(*records);
}

SyncResult<DocumentBundle> import_remote_trash(const std::filesystem::path& vault, std::string_view actor,
                                               std::string_view path, std::string_view document_id,
                                               std::string_view base_revision, const Json& resolved) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  const Json& revision = member(resolved, "revision");
  auto content = text_member(revision, "content");
  if (!content) return fail(SyncError::other("Missing retained document source."));
  const std::string content_hash = sha256_hex(*content);
  if (!previewed(resolved, actor, path, document_id, base_revision, content_hash)) {
    return fail(
        SyncError::auth("This Trash preview no longer belongs to the linked account or retained version."));
  }

  auto existing = read_row(*connection, path);
  if (!existing) return existing.failure();
  if (*existing) {
    if (imported_before(**existing, actor, document_id, base_revision)) return std::move(**existing);
    return fail(SyncError::other(
        "A local draft or protected operation already occupies this path. It was kept for recovery."));
  }
  auto records = list(vault);
  if (!records) return records.failure();
  if (std::any_of(records->begin(), records->end(),
                  [&](const DocumentBundle& record) { return record.document_id == document_id; })) {
    return fail(SyncError::other("This document already has a protected journal at another local path."));
  }
  auto page = safe_path(vault, path);
  if (!page) return page.failure();
  if (name_exists(*page)) {
    return fail(SyncError::other("A local page already occupies the restore path. It was not overwritten."));
  }

  DocumentBundle record;
  record.actor_id = std::string(actor);
  record.owner_id = std::string(actor);
  record.document_id = std::string(document_id);
  record.path = std::string(path);
  record.revision = revision;
  record.version = 0;
  record.disk_hash = content_hash;
  record.status = "trashed";
  if (auto persisted = persist(*connection, record); !persisted) return persisted.failure();
  return record;
}

}  // namespace noteloom::sync::document_bundles

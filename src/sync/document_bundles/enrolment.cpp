#include "sync/document_bundles/enrolment.h"

#include "lib/sha256_hex.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_bundles {
namespace {

// Whether `resolved` names a document that `actor` owns at `path`, under a UUID id.
bool owned_here(const Json& resolved, std::string_view actor, std::string_view path) {
  const Json& document = member(resolved, "document");
  const auto owner = text_member(document, "ownerId");
  const auto at = text_member(document, "path");
  const auto role = text_member(resolved, "role");
  const auto id = text_member(document, "id");
  return owner == actor && at == path && role == "owner" && id && document_routes::valid_export_id(*id);
}

}  // namespace

SyncResult<DocumentBundle> initialize(const std::filesystem::path& vault, std::string_view actor,
                                      std::string_view path, const Json& resolved) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto stored = read_row(*connection, path);
  if (!stored) return stored.failure();
  if (*stored) {
    if ((*stored)->actor_id != actor)
      return fail(SyncError::auth("This journal belongs to another account."));
    return std::move(**stored);
  }

  if (!owned_here(resolved, actor, path)) {
    return fail(SyncError::auth("Native rich editing currently requires your own linked vault document."));
  }
  const Json& revision = member(resolved, "revision");
  auto source = text_member(revision, "content");
  if (!source) return fail(SyncError::other("Missing document source."));
  const std::string source_hash = sha256_hex(*source);
  auto file = safe_path(vault, path);
  if (!file) return file.failure();
  auto bytes = read_page_bytes(*file);
  if (!bytes) return bytes.failure();
  if (sha256_hex(*bytes) != source_hash) {
    return fail(
        SyncError::other("The local and cloud source differ. Resolve sync before enabling rich editing."));
  }

  const Json& document = member(resolved, "document");
  DocumentBundle record;
  record.actor_id = std::string(actor);
  record.owner_id = document["ownerId"].get<std::string>();
  record.document_id = document["id"].get<std::string>();
  record.path = std::string(path);
  record.revision = revision;
  record.version = 0;
  record.disk_hash = source_hash;
  record.status = "clean";
  if (auto saved = persist(*connection, record); !saved) return saved.failure();
  return record;
}

Status<SyncError> verify_enrollment_source(const std::filesystem::path& vault, std::string_view path,
                                           std::string_view expected,
                                           const std::optional<std::string>& cloud) {
  auto file = safe_path(vault, path);
  if (!file) return file.failure();
  auto bytes = read_page_bytes(*file);
  if (!bytes) return bytes.failure();
  if (*bytes != expected) {
    return fail(
        SyncError::other("This page changed on this computer. Reopen it before enabling rich editing."));
  }
  if (!cloud) {
    return fail(SyncError::other(
        "This page is not available in NoteLoom Cloud yet. Sync this page before enabling rich editing."));
  }
  if (*cloud != expected) {
    return fail(SyncError::other(
        "This page has different local and cloud versions. Review them before enabling rich editing."));
  }
  return Unit{};
}

}  // namespace noteloom::sync::document_bundles

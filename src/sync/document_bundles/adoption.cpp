#include "sync/document_bundles/adoption.h"

#include <cstdint>
#include <span>
#include <string>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/recorded_projection.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_bundles {
namespace {

// Whether `resolved` is a document `actor` owns at `path`, under a UUID id.
bool owned_here(const Json& resolved, std::string_view actor, std::string_view path) {
  const Json& document = member(resolved, "document");
  if (text_member(document, "ownerId") != actor) return false;
  if (text_member(document, "path") != path) return false;
  if (text_member(resolved, "role") != "owner") return false;
  const auto id = text_member(document, "id");
  return id && document_routes::valid_export_id(*id);
}

// A record that holds local work adoption would throw away, or belongs to someone else.
bool holds_local_work(const DocumentBundle& record, std::string_view actor) {
  return record.actor_id != actor || record.status != "clean" || record.pending || record.inflight ||
         record.lifecycle;
}

}  // namespace

SyncResult<DocumentBundle> adopt_remote(const std::filesystem::path& vault, std::string_view actor,
                                        std::string_view path, std::string_view expected_hash,
                                        const Json& resolved, platform::FileOps& ops) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto file = safe_path(vault, path);
  if (!file) return file.failure();
  auto bytes = read_page_bytes(*file);
  if (!bytes) return bytes.failure();
  if (sha256_hex(*bytes) != expected_hash) {
    return fail(SyncError::other("A newer local draft was kept; review before loading the saved revision."));
  }
  if (!owned_here(resolved, actor, path)) {
    return fail(SyncError::auth("The saved document does not belong to this linked vault."));
  }
  auto stored = read_row(*connection, path);
  if (!stored) return stored.failure();
  if (*stored && holds_local_work(**stored, actor)) {
    return fail(
        SyncError::other("A local rich draft or Trash operation needs review before loading this revision."));
  }
  const Json& revision = member(resolved, "revision");
  auto content = text_member(revision, "content");
  if (!content) return fail(SyncError::other("Missing saved document source."));

  DocumentBundle record;
  record.actor_id = std::string(actor);
  record.owner_id = std::string(actor);
  record.document_id = *text_member(member(resolved, "document"), "id");
  record.path = std::string(path);
  record.revision = revision;
  record.version = *stored ? (*stored)->version + 1 : 0;
  record.disk_hash = std::string(expected_hash);
  record.status = "clean";
  if (auto projected = persist_and_project(*connection, vault, path, record, *content, ops); !projected) {
    return projected.failure();
  }
  return record;
}

}  // namespace noteloom::sync::document_bundles

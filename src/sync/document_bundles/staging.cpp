#include "sync/document_bundles/staging.h"

#include <cstdint>
#include <span>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/projection_recovery.h"
#include "sync/document_bundles/staged_metadata.h"
#include "sync/document_bundles/write_guard.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_bundles {
namespace {

constexpr const char* kInvalidBundle = "Invalid or oversized rich bundle.";

std::span<const std::uint8_t> as_bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The SHA-256 hex of the page's bytes, or none when the page cannot be resolved or read: for a
// stage both count as a changed page, and neither is reported.
std::optional<std::string> page_hash(const std::filesystem::path& vault, std::string_view path) {
  auto file = safe_path(vault, path);
  if (!file) return std::nullopt;
  auto bytes = read_page_bytes(*file);
  if (!bytes) return std::nullopt;
  return sha256_hex(*bytes);
}

bool holds_back_projection(const DocumentBundle& record) {
  const auto& s = record.status;
  return s == "conflict" || s == "moved" || s == "projecting" || s == "trashed" ||
         record.lifecycle.has_value();
}

}  // namespace

SyncResult<DocumentBundle> stage(const std::filesystem::path& vault, std::string_view actor,
                                 std::string_view path, const std::string& content, const Json& metadata,
                                 std::string_view key, platform::FileOps& ops) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto stored = read_row(*connection, path);
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::other("Open the rich document before saving."));
  DocumentBundle record = std::move(**stored);
  if (record.actor_id != actor) return fail(SyncError::auth("The signed-in account changed."));

  if (!document_routes::valid_export_id(key) || content.size() > kMaxStagedContentBytes) {
    return fail(SyncError::other(kInvalidBundle));
  }
  auto metadata_text = compact_metadata(metadata);
  if (!metadata_text) return metadata_text.failure();
  if (metadata_text->size() > kMaxStagedMetadataBytes) return fail(SyncError::other(kInvalidBundle));
  if (!companion_matches(metadata, record.document_id, content)) {
    return fail(SyncError::other("The rich companion does not match this page."));
  }

  // A page whose bytes are the record's wanted text with an old diskHash is a projection that
  // landed just before a crash; it is taken as written, not as an outside edit.
  auto disk = page_hash(vault, path);
  bool changed = !disk || *disk != record.disk_hash;
  if (changed && disk && landed_projection_hash(record, *disk)) {
    record.disk_hash = *disk;
    changed = false;
  }

  record.version += 1;
  record.pending = PendingBundle{record.version, content, metadata, std::string(key)};
  if (changed || holds_back_projection(record)) {
    record.status = "conflict";
    record.error = kStageConflictSentence;
  } else {
    record.status = "pending";
    record.error.reset();
  }

  auto committed =
      sqlite::in_immediate_transaction(*connection, [&] { return append_history(*connection, record); });
  if (!committed) return committed.failure();
  if (record.status == "conflict") return record;

  if (auto projected = atomic_projection(vault, path, as_bytes(content), ops); !projected) {
    return projected.failure();
  }
  record.disk_hash = sha256_hex(content);
  if (auto saved = persist(*connection, record); !saved) return saved.failure();
  return record;
}

}  // namespace noteloom::sync::document_bundles

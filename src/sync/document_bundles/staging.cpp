#include "sync/document_bundles/staging.h"

#include <cstdint>
#include <span>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/record_text.h"
#include "sync/document_bundles/staged_metadata.h"
#include "sync/document_bundles/write_guard.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_bundles {
namespace {

constexpr const char* kInvalidBundle = "Invalid or oversized rich bundle.";

// The SHA-256 hex of the page's bytes, or none when the page cannot be resolved or read: for a
// stage both count as a changed page, and neither is reported.
std::optional<std::string> page_hash(const std::filesystem::path& vault, std::string_view path) {
  auto file = safe_path(vault, path);
  if (!file) return std::nullopt;
  auto bytes = read_page_bytes(*file);
  if (!bytes) return std::nullopt;
  return sha256_hex(*bytes);
}

bool holds_back_projection(const RecordText& record) {
  const auto& s = record.status();
  return s == "conflict" || s == "moved" || s == "projecting" || s == "trashed" || record.has_lifecycle();
}

// The stage, with the metadata's compact text or the failure to write it, reported in its turn.
SyncResult<StagedRecord> stage_compact(const std::filesystem::path& vault, std::string_view actor,
                                       std::string_view path, const std::string& content,
                                       const SyncResult<std::string_view>& metadata_text,
                                       std::string_view key, platform::FileOps& ops) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto payload = read_payload(*connection, path);
  if (!payload) return payload.failure();
  if (!*payload) return fail(SyncError::other("Open the rich document before saving."));
  auto stored = RecordText::read(std::move(**payload));
  if (!stored) return stored.failure();
  const RecordText& record = *stored;
  if (record.actor_id() != actor) return fail(SyncError::auth("The signed-in account changed."));

  if (!document_routes::valid_export_id(key) || content.size() > kMaxStagedContentBytes) {
    return fail(SyncError::other(kInvalidBundle));
  }
  if (!metadata_text) return metadata_text.failure();
  if (metadata_text->size() > kMaxStagedMetadataBytes) return fail(SyncError::other(kInvalidBundle));
  if (!companion_matches(CompactMetadata{*metadata_text}, record.document_id(), content)) {
    return fail(SyncError::other("The rich companion does not match this page."));
  }

  // A page whose bytes are the record's wanted text with an old diskHash is a projection that
  // landed just before a crash; it is taken as written, not as an outside edit.
  std::string disk_hash = record.disk_hash();
  auto disk = page_hash(vault, path);
  bool changed = !disk || *disk != disk_hash;
  if (changed && disk) {
    auto wanted = record.wanted_page_text();
    if (wanted && sha256_hex(*wanted) == *disk) {
      disk_hash = *disk;
      changed = false;
    }
  }

  const bool conflict = changed || holds_back_projection(record);
  const std::string status = conflict ? "conflict" : "pending";
  auto staged = record.staged(record.version() + 1, disk_hash, status,
                              conflict ? std::optional<std::string>(kStageConflictSentence) : std::nullopt,
                              content, *metadata_text, key);
  if (!staged) return staged.failure();

  // The commit count of other connections as this transaction leaves the row, read while no other
  // writer can commit.
  std::optional<std::int64_t> written_at;
  auto committed = sqlite::in_immediate_transaction(*connection, [&] {
    auto done = append_history_payload(*connection, record.path(), record.actor_id(), staged->text());
    if (done) {
      if (auto version = connection->data_version()) written_at = *version;
    }
    return done;
  });
  if (!committed) return committed.failure();
  if (conflict) {
    RecordText::remember(staged->record());
    return StagedRecord{status, std::move(*staged).text()};
  }

  if (auto projected = atomic_projection(vault, path, bytes_of(content), ops); !projected) {
    return projected.failure();
  }
  const std::string committed_hash(staged->quoted_disk_hash());
  staged->set_disk_hash(sha256_hex(content));
  // The staged save is durable and the page flushed: losing this record write to a power cut leaves
  // the page holding the wanted text with the old diskHash, which the next stage and the next pass
  // take as projected (above). So its commit needs no flush of its own.
  auto saved = sqlite::in_unflushed_transaction(*connection, [&]() -> sqlite::SyncStatus {
    // While no other connection has committed since, the row holds the text committed above, and
    // a hash of the same length rewrites only the page it lies on instead of the whole record.
    if (written_at && committed_hash.size() == staged->quoted_disk_hash().size()) {
      auto version = connection->data_version();
      if (version && *version == *written_at) {
        auto patched = patch_payload(*connection, record.path(), staged->text().size(),
                                     staged->disk_hash_at(), committed_hash, staged->quoted_disk_hash());
        if (!patched) return patched.failure();
        if (*patched) return Unit{};
      }
    }
    return persist_payload(*connection, record.path(), record.actor_id(), staged->text());
  });
  if (!saved) return saved.failure();
  RecordText::remember(staged->record());
  return StagedRecord{status, std::move(*staged).text()};
}

}  // namespace

SyncResult<StagedRecord> stage_record(const std::filesystem::path& vault, std::string_view actor,
                                      std::string_view path, const std::string& content, const Json& metadata,
                                      std::string_view key, platform::FileOps& ops) {
  const auto text = compact_metadata(metadata);
  const auto metadata_text =
      text ? SyncResult<std::string_view>(*text) : SyncResult<std::string_view>(text.failure());
  return stage_compact(vault, actor, path, content, metadata_text, key, ops);
}

SyncResult<StagedRecord> stage_record(const std::filesystem::path& vault, std::string_view actor,
                                      std::string_view path, const std::string& content,
                                      CompactMetadata metadata, std::string_view key,
                                      platform::FileOps& ops) {
  return stage_compact(vault, actor, path, content, SyncResult<std::string_view>(metadata.text), key, ops);
}

SyncResult<DocumentBundle> stage(const std::filesystem::path& vault, std::string_view actor,
                                 std::string_view path, const std::string& content, const Json& metadata,
                                 std::string_view key, platform::FileOps& ops) {
  auto staged = stage_record(vault, actor, path, content, metadata, key, ops);
  if (!staged) return staged.failure();
  return DocumentBundle::read(staged->compact);
}

}  // namespace noteloom::sync::document_bundles

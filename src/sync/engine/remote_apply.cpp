// Remote apply: one change-feed event brought into the vault.
//
// Every path is checked as the scan would take it before any request, so a feed entry can never
// reach NoteLoom's own state, a conflict copy or a file through a linked folder. Pages and
// attachments reach their place whole (an atomic page write, a rename of the finished download),
// and the local bytes they replace or remove go through local_bytes_guard.h first: the records
// alone cannot tell of a save made since the last scan.
#include <filesystem>
#include <optional>
#include <string>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/enrolment.h"
#include "sync/document_bundles/write_guard.h"
#include "sync/engine/engine.h"
#include "sync/engine/file_install.h"
#include "sync/engine/local_bytes_guard.h"
#include "sync/engine/prune.h"
#include "sync/engine/sync_scope.h"
#include "vault/vault_io.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;

constexpr const char* kWriteTag = "local-vs-remote-write";
constexpr const char* kDeleteTag = "local-vs-remote-delete";

// A record whose hashes agree vouches for bytes that match it: the cloud has them. A known local
// change (the hashes differ) is kept whatever the bytes.
LocalBytesRule rule_for(const std::optional<FileRecord>& record, std::optional<std::string> incoming,
                        const char* tag, std::int64_t seq) {
  LocalBytesRule rule{.tag = tag, .number = seq};
  if (incoming) rule.replaceable.push_back(std::move(*incoming));
  if (record && record->local_hash == record->remote_hash) rule.replaceable.push_back(record->local_hash);
  return rule;
}

SyncStatus record_in_step(Engine& engine, const std::string& path, const std::string& hash, std::int64_t seq,
                          std::int64_t mtime) {
  return engine.state()->upsert(FileRecord{
      .path = path, .local_hash = hash, .remote_hash = hash, .last_synced_seq = seq, .mtime = mtime});
}

SyncResult<bool> apply_page(Engine& engine, const VaultEvent& event) {
  auto page = engine.client().read_page(event.path);
  if (!page) return page.failure();
  if (!*page) return false;
  const api::PageContent& cloud = (*page)->page;
  // Fetched before the page is written: a document that cannot be read leaves the file as it was.
  std::optional<Json> document;
  if (cloud.document_id) {
    auto fetched = engine.client().documents_request("GET", "/" + *cloud.document_id, Json());
    if (!fetched) return fetched.failure();
    document = std::move(*fetched);
  }
  const std::string hash = sha256_hex(cloud.content);
  auto record = engine.state()->get(event.path);
  if (!record) return record.failure();

  const fs::path target = engine.vault_root() / event.path;
  if (auto made = vault::create_folders(target.parent_path()); !made)
    return fail(SyncError::io(made.error()));
  // The time is read inside the guard: an editor save right after must not lend its time to these bytes.
  std::int64_t mtime = 0;
  auto written = replace_keeping_local(
      engine, event.path, rule_for(*record, hash, kWriteTag, event.seq), [&]() -> SyncStatus {
        auto placed = write_page_file(engine.file_ops(), target, cloud.content);
        if (!placed) return placed.failure();
        mtime = *placed;
        return Unit{};
      });
  if (!written) return written.failure();
  if (document) {
    auto enrolled =
        document_bundles::initialize(engine.vault_root(), engine.connection().user_id, event.path, *document);
    if (!enrolled) return enrolled.failure();
  }
  if (auto stored = record_in_step(engine, event.path, hash, event.seq, mtime); !stored)
    return stored.failure();
  return true;
}

SyncResult<bool> apply_attachment(Engine& engine, const VaultEvent& event) {
  const fs::path target = engine.vault_root() / event.path;
  auto download = engine.client().read_file_temporary(event.path, target);
  if (!download) return download.failure();
  if (!*download) return false;
  const fs::path temp = (*download)->path;
  const std::string hash = (*download)->content_hash;
  const auto drop_temp = [&](SyncError error) {
    (void)engine.file_ops().remove_file(temp);
    return fail(std::move(error));
  };
  auto record = engine.state()->get(event.path);
  if (!record) return drop_temp(std::move(record).error());
  std::int64_t mtime = 0;
  auto placed = replace_keeping_local(engine, event.path, rule_for(*record, hash, kWriteTag, event.seq),
                                      [&]() -> SyncStatus {
                                        auto installed = install_download(engine.file_ops(), temp, target);
                                        if (!installed) return installed.failure();
                                        mtime = *installed;
                                        return Unit{};
                                      });
  if (!placed) return drop_temp(std::move(placed).error());
  if (auto stored = record_in_step(engine, event.path, hash, event.seq, mtime); !stored)
    return stored.failure();
  return true;
}

SyncResult<bool> apply_write(Engine& engine, const VaultEvent& event) {
  const std::string expected = event.content_hash.value_or("");
  auto record = engine.state()->get(event.path);
  if (!record) return record.failure();
  if (*record && (*record)->local_hash == expected && (*record)->remote_hash == expected) return false;
  return is_markdown_path(event.path) ? apply_page(engine, event) : apply_attachment(engine, event);
}

SyncResult<bool> apply_delete(Engine& engine, const VaultEvent& event) {
  auto record = engine.state()->get(event.path);
  if (!record) return record.failure();
  const fs::path target = engine.vault_root() / event.path;
  auto removed = remove_keeping_local(
      engine, event.path, rule_for(*record, std::nullopt, kDeleteTag, event.seq), [&]() -> SyncStatus {
        if (auto gone = engine.file_ops().remove_file(target); !gone) {
          return fail(SyncError::io(gone.error()));
        }
        return Unit{};
      });
  if (!removed) return removed.failure();
  if (auto dropped = engine.state()->remove(event.path); !dropped) return dropped.failure();
  if (auto pruned = prune_empty_parent_dirs(engine.vault_root(), target, engine.file_ops()); !pruned) {
    return pruned.failure();
  }
  return true;
}

}  // namespace

SyncResult<bool> Engine::apply_remote_event(const VaultEvent& event) {
  if (auto checked = check_cloud_path(vault_root_, event.path); !checked) return checked.failure();
  auto moving = state_->folder_move_protected(event.path);
  if (!moving) return moving.failure();
  if (*moving) return false;
  auto journalled = document_bundles::is_protected(vault_root_, event.path);
  if (!journalled) return journalled.failure();
  if (*journalled) return false;
  if (event.op == "write") return apply_write(*this, event);
  if (event.op == "delete") return apply_delete(*this, event);
  return false;
}

}  // namespace noteloom::sync

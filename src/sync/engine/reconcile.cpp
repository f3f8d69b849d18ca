// Reconciliation after a refused push: the cloud's version of the path takes the local file's place.
//
// The caller has already kept the local bytes it pushed as a conflict copy; bytes saved since then
// differ from the record's local hash and are kept once more by local_bytes_guard.h, under the same
// tag and number, before the file is replaced or removed.
#include <filesystem>
#include <string>

#include "lib/sha256_hex.h"
#include "sync/engine/engine.h"
#include "sync/engine/file_install.h"
#include "sync/engine/local_bytes_guard.h"
#include "sync/engine/sync_scope.h"
#include "vault/vault_io.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;

SyncStatus record_at_cursor(Engine& engine, const std::string& path, const std::string& hash,
                            std::int64_t mtime) {
  auto cursor = engine.state()->get_cursor();
  if (!cursor) return cursor.failure();
  return engine.state()->upsert(FileRecord{
      .path = path, .local_hash = hash, .remote_hash = hash, .last_synced_seq = *cursor, .mtime = mtime});
}

SyncStatus reconcile_page(Engine& engine, const std::string& path, LocalBytesRule rule) {
  const fs::path target = engine.vault_root() / path;
  auto page = engine.client().read_page(path);
  if (!page) return page.failure();
  if (!*page) {
    // A file left behind only comes back as a new page with the next push: nothing is lost.
    auto removed = remove_keeping_local(engine, path, rule, [&]() -> SyncStatus {
      (void)engine.file_ops().remove_file(target);
      return Unit{};
    });
    if (!removed) return removed;
    return engine.state()->remove(path);
  }
  const std::string& content = (*page)->page.content;
  const std::string content_hash = sha256_hex(content);
  const std::string& declared = (*page)->page.content_hash;
  rule.replaceable.push_back(content_hash);
  if (auto made = vault::create_folders(target.parent_path()); !made)
    return fail(SyncError::io(made.error()));
  std::int64_t mtime = 0;
  auto written = replace_keeping_local(engine, path, rule, [&]() -> SyncStatus {
    auto placed = write_page_file(engine.file_ops(), target, content);
    if (!placed) return placed.failure();
    mtime = *placed;
    return Unit{};
  });
  if (!written) return written;
  return record_at_cursor(engine, path, declared.empty() ? content_hash : declared, mtime);
}

SyncStatus reconcile_file(Engine& engine, const std::string& path, LocalBytesRule rule) {
  const fs::path target = engine.vault_root() / path;
  auto download = engine.client().read_file_temporary(path, target);
  if (!download) return download.failure();
  if (!*download) {
    auto removed = remove_keeping_local(engine, path, rule, [&]() -> SyncStatus {
      if (auto gone = engine.file_ops().remove_file(target); !gone) return fail(SyncError::io(gone.error()));
      return Unit{};
    });
    if (!removed) return removed;
    return engine.state()->remove(path);
  }
  const fs::path temp = (*download)->path;
  const std::string hash = (*download)->content_hash;
  rule.replaceable.push_back(hash);
  std::int64_t mtime = 0;
  auto placed = replace_keeping_local(engine, path, rule, [&]() -> SyncStatus {
    auto installed = install_download(engine.file_ops(), temp, target);
    if (!installed) return installed.failure();
    mtime = *installed;
    return Unit{};
  });
  if (!placed) {
    (void)engine.file_ops().remove_file(temp);
    return placed;
  }
  return record_at_cursor(engine, path, hash, mtime);
}

}  // namespace

SyncStatus Engine::reconcile_path_to_remote(const std::string& path) {
  if (auto checked = check_cloud_path(vault_root_, path); !checked) return checked;
  auto record = state_->get(path);
  if (!record) return record.failure();
  LocalBytesRule rule{.tag = connection_.device_id, .number = *record ? (*record)->last_synced_seq : 0};
  if (*record) rule.replaceable.push_back((*record)->local_hash);
  return is_markdown_path(path) ? reconcile_page(*this, path, std::move(rule))
                                : reconcile_file(*this, path, std::move(rule));
}

}  // namespace noteloom::sync

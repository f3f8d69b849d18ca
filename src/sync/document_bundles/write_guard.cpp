#include "sync/document_bundles/write_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <system_error>

#include "sync/document_bundles/file_name_stamp.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;

fs::path journal_file(const fs::path& vault) { return vault / ".noteloom" / "document-bundles.db"; }

// The protected paths of the journal, in collection order: each record's path and then its
// unfinished copy or move destination, then every import intent.
SyncResult<std::vector<std::string>> collect_protected_paths(const fs::path& vault) {
  auto records = list(vault);
  if (!records) return records.failure();
  std::vector<std::string> paths;
  for (const auto& record : *records) {
    paths.push_back(record.path);
    if (record.lifecycle && (record.lifecycle->kind == "copy" || record.lifecycle->kind == "move")) {
      const Json& request = record.lifecycle->request;
      if (request.is_object()) {
        if (auto it = request.find("path"); it != request.end() && it->is_string()) {
          paths.push_back(it->get<std::string>());
        }
      }
    }
  }
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto stmt = connection->prepare("SELECT path FROM document_import_intents");
  if (!stmt) return stmt.failure();
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) break;
    paths.push_back(stmt->column_text(0));
  }
  return paths;
}

// Remembers the protected paths of recently asked vaults. An entry is valid while its database
// file is the same file (device and inode) and its watcher connection, which only ever asks
// "PRAGMA data_version", sees no commit by any other connection since the paths were read.
// The watcher reads the version before the paths are collected, so a commit that races the
// collection only causes one extra reread.
class ProtectedPathCache {
 public:
  static ProtectedPathCache& shared() {
    // Never destroyed: detached tasks may still ask while the process exits.
    static auto* cache = new ProtectedPathCache;
    return *cache;
  }

  SyncResult<std::vector<std::string>> paths(const fs::path& vault, const struct stat& file) {
    std::lock_guard lock(mutex_);
    const fs::path key = journal_file(vault);
    Entry* entry = find(key);
    if (entry != nullptr && entry->device == file.st_dev && entry->inode == file.st_ino) {
      auto version = entry->watcher.data_version();
      if (version && *version == entry->version) return entry->paths;
    }
    erase(key);
    auto watcher = db(vault);
    if (!watcher) return watcher.failure();
    auto version = watcher->data_version();
    if (!version) return version.failure();
    auto paths = collect_protected_paths(vault);
    if (!paths) return paths.failure();
    if (entries_.size() >= kMaxEntries) entries_.pop_front();
    entries_.push_back(Entry{key, file.st_dev, file.st_ino, std::move(*watcher), *version, *paths});
    return paths;
  }

 private:
  // Each entry keeps one connection open; a handful of vaults per process is the normal case.
  static constexpr std::size_t kMaxEntries = 8;

  struct Entry {
    fs::path key;
    dev_t device;
    ino_t inode;
    sqlite::Connection watcher;
    std::int64_t version;
    std::vector<std::string> paths;
  };

  Entry* find(const fs::path& key) {
    for (auto& entry : entries_) {
      if (entry.key == key) return &entry;
    }
    return nullptr;
  }
  void erase(const fs::path& key) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.key == key; });
  }

  std::mutex mutex_;
  std::deque<Entry> entries_;
};

// `asked` is protected by `entry` when they are equal, or when `entry` lies below `asked` with
// its trailing slashes removed (the asked path names a folder above the entry).
bool protects(std::string_view entry, std::string_view asked) {
  if (entry == asked) return true;
  while (!asked.empty() && asked.back() == '/') asked.remove_suffix(1);
  return entry.size() > asked.size() && entry.compare(0, asked.size(), asked) == 0 &&
         entry[asked.size()] == '/';
}

}  // namespace

SyncResult<bool> is_protected(const fs::path& vault, std::string_view path) {
  struct stat file {};
  if (::stat(journal_file(vault).c_str(), &file) != 0) return false;
  auto paths = ProtectedPathCache::shared().paths(vault, file);
  if (!paths) return paths.failure();
  for (const auto& entry : *paths) {
    if (protects(entry, path)) return true;
  }
  return false;
}

std::optional<std::string> guard_refusal(const fs::path& vault, std::string_view path) {
  auto protected_path = is_protected(vault, path);
  if (!protected_path) return protected_path.error().display_text();
  if (*protected_path) return std::string(kProtectedRefusal);
  return std::nullopt;
}

sqlite::SyncStatus atomic_projection(const fs::path& vault, std::string_view relative,
                                     std::span<const std::uint8_t> bytes, platform::FileOps& ops) {
  auto page = safe_path(vault, relative);
  if (!page) return page.failure();
  const fs::path folder = page->parent_path();
  const fs::path temp = folder / (".noteloom-bundle-" + std::to_string(::getpid()) + "-" +
                                  std::to_string(nanos_since_epoch()) + ".tmp");
  auto fd = ops.create_exclusive(temp, 0666);
  if (!fd) return fail(SyncError::io(fd.error()));
  Status<> done = ops.write_all_and_sync(fd->get(), bytes);
  fd->reset();
  if (done) done = ops.rename_replace(temp, *page);
  if (done) done = ops.sync_directory(folder);
  if (!done) {
    // After a successful rename the temporary name is gone and this finds nothing.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return fail(SyncError::io(done.error()));
  }
  return Unit{};
}

sqlite::SyncStatus create_projection(const fs::path& vault, std::string_view relative,
                                     std::span<const std::uint8_t> bytes, platform::FileOps& ops) {
  auto page = safe_path(vault, relative);
  if (!page) return page.failure();
  const fs::path folder = page->parent_path();
  const fs::path temp = folder / (".noteloom-restore-" + std::to_string(nanos_since_epoch()) + ".tmp");
  auto fd = ops.create_exclusive(temp, 0666);
  if (!fd) return fail(SyncError::io(fd.error()));
  Status<> done = ops.write_all_and_sync(fd->get(), bytes);
  if (done) done = ops.hard_link_no_replace(temp, *page);
  if (done) done = ops.sync_directory(folder);
  std::error_code ignored;
  fs::remove(temp, ignored);
  fd->reset();
  if (!done) return fail(SyncError::io(done.error()));
  return Unit{};
}

}  // namespace noteloom::sync::document_bundles

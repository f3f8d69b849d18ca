#include "sync/sqlite/connection_pool.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace noteloom::sync::sqlite::detail {
namespace {

bool same_file(const PooledFile& a, const PooledFile& b) {
  return a.file == b.file && a.device == b.device && a.inode == b.inode;
}

class Pool {
 public:
  sqlite3* take(const PooledFile& file) {
    std::vector<sqlite3*> stale;
    sqlite3* taken = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto found = find(file.file);
      if (found == entries_.end()) return nullptr;
      if (!same_file(found->file, file)) {
        stale = std::move(found->idle);
        entries_.erase(found);
      } else if (!found->idle.empty()) {
        taken = found->idle.back();
        found->idle.pop_back();
        std::rotate(found, found + 1, entries_.end());  // most recently used last
      }
    }
    close_all(stale);
    return taken;
  }

  void give_back(sqlite3* db, const PooledFile& file) {
    if (sqlite3_get_autocommit(db) == 0 || sqlite3_next_stmt(db, nullptr) != nullptr) {
      sqlite3_close_v2(db);
      return;
    }
    std::vector<sqlite3*> closing;
    {
      std::lock_guard lock(mutex_);
      auto found = find(file.file);
      if (found != entries_.end() && !same_file(found->file, file)) {
        closing = std::move(found->idle);
        entries_.erase(found);
        found = entries_.end();
      }
      if (found == entries_.end()) {
        if (entries_.size() == kPooledFiles) {
          std::move(entries_.front().idle.begin(), entries_.front().idle.end(), std::back_inserter(closing));
          entries_.erase(entries_.begin());
        }
        entries_.push_back(Entry{file, {}});
        found = entries_.end() - 1;
      }
      if (found->idle.size() < kIdlePerFile) {
        found->idle.push_back(db);
        db = nullptr;
      }
    }
    if (db != nullptr) closing.push_back(db);
    close_all(closing);
  }

 private:
  struct Entry {
    PooledFile file;
    std::vector<sqlite3*> idle;
  };

  std::vector<Entry>::iterator find(const std::string& file) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return e.file.file == file; });
  }

  // Outside the lock: a close may wait on the file system.
  static void close_all(const std::vector<sqlite3*>& connections) {
    for (sqlite3* db : connections) sqlite3_close_v2(db);
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
};

Pool& pool() {
  // Never destroyed: detached tasks may still give connections back while the process exits.
  static auto* shared = new Pool;
  return *shared;
}

}  // namespace

sqlite3* take_idle(const PooledFile& file) { return pool().take(file); }

void give_back(sqlite3* db, const PooledFile& file) { pool().give_back(db, file); }

}  // namespace noteloom::sync::sqlite::detail

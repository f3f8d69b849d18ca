#include "sync/sqlite/wal_index_keeper.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sync/sqlite/sqlite_connection.h"

namespace noteloom::sync::sqlite {
namespace {

struct Kept {
  std::string file;
  Connection connection;
};

class Keeper {
 public:
  void keep(const std::filesystem::path& file, int busy_timeout_ms) {
    std::lock_guard lock(mutex_);
    auto found =
        std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.file == file.native(); });
    if (found != kept_.end()) {
      std::rotate(found, found + 1, kept_.end());  // most recently used last
      return;
    }
    auto connection = Connection::open(file, busy_timeout_ms);
    if (!connection) return;
    // Reading the schema cookie maps the log index and takes the shared lock that keeps it, and
    // the close at exit must not checkpoint either.
    if (!connection->skip_checkpoint_on_close() || !connection->exec("PRAGMA schema_version;")) return;
    if (kept_.size() == kKeptWalIndexes) kept_.erase(kept_.begin());
    kept_.push_back(Kept{file.native(), std::move(*connection)});
  }

 private:
  std::mutex mutex_;
  std::vector<Kept> kept_;
};

}  // namespace

void keep_wal_index(const std::filesystem::path& file, int busy_timeout_ms) {
  static Keeper keeper;
  keeper.keep(file, busy_timeout_ms);
}

}  // namespace noteloom::sync::sqlite

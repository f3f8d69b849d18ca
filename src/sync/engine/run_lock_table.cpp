#include "sync/engine/run_lock_table.h"

#include <map>
#include <mutex>
#include <system_error>

namespace noteloom::sync {
namespace {

struct Table {
  std::mutex mutex;
  std::map<std::filesystem::path, std::weak_ptr<FairMutex>> locks;
};

// Shared with every lock's deleter, so a lock released during static destruction still finds it.
const std::shared_ptr<Table>& table() {
  static const std::shared_ptr<Table> instance = std::make_shared<Table>();
  return instance;
}

// One folder's lock; its going (when the last engine of the folder lets go) removes its entry.
struct Entry {
  Entry(std::shared_ptr<Table> owner, std::filesystem::path folder)
      : table(std::move(owner)), key(std::move(folder)) {}
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;
  ~Entry() {
    std::lock_guard lock(table->mutex);
    // A new lock may already have taken the folder's place; only an expired entry is this one.
    if (auto found = table->locks.find(key); found != table->locks.end() && found->second.expired())
      table->locks.erase(found);
  }

  FairMutex mutex;
  std::shared_ptr<Table> table;
  std::filesystem::path key;
};

std::filesystem::path folder_key(const std::filesystem::path& vault_root) {
  std::error_code ec;
  std::filesystem::path key = std::filesystem::weakly_canonical(vault_root, ec);
  if (!ec) return key;
  key = std::filesystem::absolute(vault_root, ec);
  return (ec ? vault_root : key).lexically_normal();
}

}  // namespace

std::shared_ptr<FairMutex> run_lock_for(const std::filesystem::path& vault_root) {
  std::shared_ptr<Table> shared = table();
  std::filesystem::path key = folder_key(vault_root);
  std::lock_guard lock(shared->mutex);
  auto& slot = shared->locks[key];
  if (auto existing = slot.lock()) return existing;
  auto entry = std::make_shared<Entry>(std::move(shared), std::move(key));
  std::shared_ptr<FairMutex> created(entry, &entry->mutex);
  slot = created;
  return created;
}

}  // namespace noteloom::sync

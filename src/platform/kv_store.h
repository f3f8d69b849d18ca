// The key-value store service: named JSON stores, each a file "<name>" in the folder given at
// construction (the shell uses user_data_dir()/"stores"), holding one JSON object.
//
// A store is loaded once (optionally with default entries that a missing file starts from and
// reset() returns to); every change is written through to its file at once (atomic replace,
// mode 0600), so nothing is lost when the process ends or restarts. reload() re-reads the file;
// save() writes the current entries again.
//
// Store names are plain file names: a name with "/", a NUL, or "." / ".." is refused, so a
// caller cannot reach a file outside the stores' folder.
//
// Thread-safety: all members may be called from any thread; one lock guards every store.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "platform/file_ops.h"

namespace noteloom::platform {

class KeyValueStores {
 public:
  explicit KeyValueStores(std::filesystem::path dir, FileOps& files = default_file_ops())
      : dir_(std::move(dir)), files_(files) {}

  // Loads `name` from disk (or starts it from `defaults` when the file is missing). Loading a
  // store that is already loaded keeps its current entries.
  Status<> load(std::string_view name, const Json& defaults = Json::object());
  bool is_loaded(std::string_view name) const;

  Status<> set(std::string_view name, const std::string& key, Json value);
  // The value, or nothing when the key is absent.
  Result<std::optional<Json>> get(std::string_view name, const std::string& key) const;
  Result<bool> has(std::string_view name, const std::string& key) const;
  // Whether the key was there.
  Result<bool> remove(std::string_view name, const std::string& key);
  Status<> clear(std::string_view name);
  // Back to the defaults given at load.
  Status<> reset(std::string_view name);
  Result<std::vector<std::string>> keys(std::string_view name) const;
  Result<Json> values(std::string_view name) const;   // array, in key order
  Result<Json> entries(std::string_view name) const;  // array of [key, value], in key order
  Result<std::size_t> length(std::string_view name) const;
  Status<> reload(std::string_view name);
  Status<> save(std::string_view name);

 private:
  struct Store {
    Json entries = Json::object();
    Json defaults = Json::object();
  };
  Result<Store*> find(std::string_view name);
  Result<const Store*> find(std::string_view name) const;
  Result<Json> read_file(std::string_view name) const;
  Status<> write(std::string_view name, const Store& store);

  std::filesystem::path dir_;
  FileOps& files_;
  mutable std::mutex mutex_;
  std::map<std::string, Store, std::less<>> stores_;
};

}  // namespace noteloom::platform

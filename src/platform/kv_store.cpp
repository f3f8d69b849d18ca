#include "platform/kv_store.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "lib/bounded_json.h"

namespace noteloom::platform {
namespace {

Status<> check_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return fail("The store name \"" + std::string(name) + "\" is not a plain file name.");
  }
  return ok_status();
}

std::string not_loaded_text(std::string_view name) {
  return "The store " + std::string(name) + " is not loaded.";
}

}  // namespace

Result<Json> KeyValueStores::read_file(std::string_view name) const {
  const auto path = dir_ / std::string(name);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return Json();  // no file yet
    return fail("The store " + std::string(name) + " cannot be read: " + os_error_text(error));
  }
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parse_bounded_json(text.str());
  if (!parsed && parsed.error() == JsonFault::kTooDeep) {
    return fail(json_fault_text(JsonFault::kTooDeep, "The store " + std::string(name)) +
                " Its file is left as it is.");
  }
  if (!parsed || !parsed->is_object()) {
    return fail("The store " + std::string(name) + " is not a JSON object; its file is left as it is.");
  }
  return std::move(*parsed);
}

Status<> KeyValueStores::write(std::string_view name, const Store& store) {
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (ec) return fail("The store " + std::string(name) + " cannot be saved: " + os_error_text(ec.value()));
  const std::string text = store.entries.dump(2);
  auto written = files_.write_file_atomic(
      dir_ / std::string(name), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0600);
  if (!written) return fail("The store " + std::string(name) + " cannot be saved: " + written.error());
  return ok_status();
}

Result<KeyValueStores::Store*> KeyValueStores::find(std::string_view name) {
  if (auto valid = check_name(name); !valid) return valid.failure();
  auto it = stores_.find(name);
  if (it == stores_.end()) return fail(not_loaded_text(name));
  return &it->second;
}

Result<const KeyValueStores::Store*> KeyValueStores::find(std::string_view name) const {
  if (auto valid = check_name(name); !valid) return valid.failure();
  auto it = stores_.find(name);
  if (it == stores_.end()) return fail(not_loaded_text(name));
  return &it->second;
}

Status<> KeyValueStores::load(std::string_view name, const Json& defaults) {
  if (auto valid = check_name(name); !valid) return valid;
  if (!defaults.is_object())
    return fail("The defaults of store " + std::string(name) + " must be a JSON object.");
  std::lock_guard lock(mutex_);
  if (stores_.contains(name)) return ok_status();
  auto on_disk = read_file(name);
  if (!on_disk) return on_disk.failure();
  Store store;
  store.defaults = defaults;
  if (on_disk->is_null()) {
    store.entries = defaults;
  } else {
    store.entries = std::move(*on_disk);
  }
  stores_.emplace(std::string(name), std::move(store));
  return ok_status();
}

bool KeyValueStores::is_loaded(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return stores_.contains(name);
}

Status<> KeyValueStores::set(std::string_view name, const std::string& key, Json value) {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  Store next = **store;
  next.entries[key] = std::move(value);
  if (auto written = write(name, next); !written) return written;
  **store = std::move(next);
  return ok_status();
}

Result<std::optional<Json>> KeyValueStores::get(std::string_view name, const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  auto it = (*store)->entries.find(key);
  if (it == (*store)->entries.end()) return std::optional<Json>{};
  return std::optional<Json>(*it);
}

Result<bool> KeyValueStores::has(std::string_view name, const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  return (*store)->entries.contains(key);
}

Result<bool> KeyValueStores::remove(std::string_view name, const std::string& key) {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  if (!(*store)->entries.contains(key)) return false;
  Store next = **store;
  next.entries.erase(key);
  if (auto written = write(name, next); !written) return written.failure();
  **store = std::move(next);
  return true;
}

Status<> KeyValueStores::clear(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  Store next = **store;
  next.entries = Json::object();
  if (auto written = write(name, next); !written) return written;
  **store = std::move(next);
  return ok_status();
}

Status<> KeyValueStores::reset(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  Store next = **store;
  next.entries = next.defaults;
  if (auto written = write(name, next); !written) return written;
  **store = std::move(next);
  return ok_status();
}

Result<std::vector<std::string>> KeyValueStores::keys(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  std::vector<std::string> out;
  for (const auto& [key, value] : (*store)->entries.items()) out.push_back(key);
  return out;
}

Result<Json> KeyValueStores::values(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  Json out = Json::array();
  for (const auto& [key, value] : (*store)->entries.items()) out.push_back(value);
  return out;
}

Result<Json> KeyValueStores::entries(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  Json out = Json::array();
  for (const auto& [key, value] : (*store)->entries.items()) out.push_back(Json::array({key, value}));
  return out;
}

Result<std::size_t> KeyValueStores::length(std::string_view name) const {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  return (*store)->entries.size();
}

Status<> KeyValueStores::reload(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  auto on_disk = read_file(name);
  if (!on_disk) return on_disk.failure();
  (*store)->entries = on_disk->is_null() ? (*store)->defaults : std::move(*on_disk);
  return ok_status();
}

Status<> KeyValueStores::save(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto store = find(name);
  if (!store) return store.failure();
  return write(name, **store);
}

}  // namespace noteloom::platform

// Managed state: process-wide objects registered once by type and handed to commands that ask.
//
// REQUIRES: manage() happens on the main thread before commands that read the state are served;
// after that the registry is only read, from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace noteloom {

class StateRegistry {
 public:
  // Registers `value` under its type. Returns false (and keeps the first) if one is registered.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return entries_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered object of type T, or null.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(std::type_index(typeid(T)));
    return it == entries_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> entries_;
};

}  // namespace noteloom

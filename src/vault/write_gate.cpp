#include "vault/write_gate.h"

#include <atomic>
#include <mutex>

namespace noteloom::vault {
namespace {

// Serialises the vault's writes; protects no path and records no move.
class PlainGate final : public WriteGate {
 public:
  Status<> guarded(const std::filesystem::path&, std::string_view,
                   const std::function<Status<>()>& write) override {
    std::lock_guard lock(mutex_);
    return write();
  }
  Result<std::unique_ptr<FolderMoveRecord>> begin_folder_move(const std::filesystem::path&, std::string_view,
                                                              std::string_view) override {
    return std::unique_ptr<FolderMoveRecord>();
  }

 private:
  std::mutex mutex_;
};

std::atomic<WriteGate*>& installed() {
  static std::atomic<WriteGate*> gate{nullptr};
  return gate;
}

}  // namespace

WriteGate& write_gate() {
  if (WriteGate* gate = installed().load(std::memory_order_acquire)) return *gate;
  static PlainGate plain;
  return plain;
}

WriteGateRegistration::WriteGateRegistration(WriteGate& gate) {
  installed().store(&gate, std::memory_order_release);
}

}  // namespace noteloom::vault

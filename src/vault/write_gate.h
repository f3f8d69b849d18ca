// The gate every write made on the user's behalf passes. Layers above the vault own some of its
// paths (a rich document's page is written only by its journal) and record folder moves for sync;
// they implement this gate and install it when the process starts, so the vault needs nothing of
// theirs. Until a gate is installed, writes are serialised by a lock of the vault's own and nothing
// is protected or recorded.
//
//   auto written = write_gate().guarded(vault, "notes/a.md", [&]() -> Status<> { return write_it(); });
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "lib/result.h"

namespace noteloom::vault {

// One folder move that the gate recorded before the rename.
class FolderMoveRecord {
 public:
  virtual ~FolderMoveRecord() = default;
  // The rename failed: the record is dropped, as far as that can be done.
  virtual void withdraw() = 0;
  // The rename happened. A failure names what stays to be recovered.
  virtual Status<> moved() = 0;
};

class WriteGate {
 public:
  virtual ~WriteGate() = default;

  // Runs `write` holding the gate's write lock when `path` (vault-relative, already resolved) may
  // be written now; otherwise fails with the refusal sentence without running it.
  // REQUIRES: the calling thread is not already inside a guarded write.
  virtual Status<> guarded(const std::filesystem::path& vault, std::string_view path,
                           const std::function<Status<>()>& write) = 0;

  // Records that `old_path` is about to become `new_path` (both vault-relative folders). Null when
  // nobody records folder moves for this vault. Called inside guarded().
  virtual Result<std::unique_ptr<FolderMoveRecord>> begin_folder_move(const std::filesystem::path& vault,
                                                                      std::string_view old_path,
                                                                      std::string_view new_path) = 0;
};

// The installed gate, or the vault's own plain one.
WriteGate& write_gate();

// Installs a gate for the life of the process; declared as a static object by the layer that owns
// it. The gate must outlive every write.
class WriteGateRegistration {
 public:
  explicit WriteGateRegistration(WriteGate& gate);
};

}  // namespace noteloom::vault

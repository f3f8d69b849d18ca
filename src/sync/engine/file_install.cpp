// Installing the cloud's bytes; see file_install.h.
#include "sync/engine/file_install.h"

#include <span>

#include "sync/engine/sync_scope.h"

namespace noteloom::sync {

SyncResult<std::int64_t> write_page_file(platform::FileOps& ops, const std::filesystem::path& target,
                                         std::string_view content) {
  // The span views the caller's buffer without copying it, so `content` must stay alive until the
  // write returns.
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  if (auto written = ops.write_file_atomic(target, bytes, 0666, platform::FileOps::ModeOfExisting::kKeep);
      !written) {
    return fail(SyncError::io(written.error()));
  }
  return settled_mtime_ms(file_mtime_ms(target));
}

SyncResult<std::int64_t> install_download(platform::FileOps& ops, const std::filesystem::path& temp,
                                          const std::filesystem::path& target) {
  if (auto renamed = ops.rename_replace(temp, target); !renamed) return fail(SyncError::io(renamed.error()));
  // The new name lives in the folder's own entries, so they are flushed for the rename to survive
  // a crash. A failure here comes after the swap: `target` already has the new bytes, yet the
  // caller gets Io and no time to record.
  if (auto synced = ops.sync_directory(target.parent_path()); !synced)
    return fail(SyncError::io(synced.error()));
  return settled_mtime_ms(file_mtime_ms(target));
}

}  // namespace noteloom::sync

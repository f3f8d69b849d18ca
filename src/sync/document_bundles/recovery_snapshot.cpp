#include "sync/document_bundles/recovery_snapshot.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "platform/unique_fd.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/lifecycle_disk.h"
#include "sync/document_bundles/page_bytes.h"

namespace noteloom::sync::document_bundles {

Status<SyncError> keep_snapshot(const std::filesystem::path& folder, const std::string& name,
                                const std::string& text, platform::FileOps& ops) {
  const std::filesystem::path file = folder / name;
  if (!name_exists(file)) return write_recovery_file(folder, name, bytes_of(text), ops);
  auto existing = read_page_bytes(file);
  if (!existing) return existing.failure();
  if (!std::string_view(text).starts_with(*existing)) {
    return fail(SyncError::io(platform::os_error_text(EEXIST)));
  }
  platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return fail(SyncError::io(platform::os_error_text(errno)));
  if (auto written = ops.write_all_and_sync(fd.get(), bytes_of(text).subspan(existing->size())); !written) {
    return fail(SyncError::io(written.error()));
  }
  fd.reset();
  if (auto synced = ops.sync_directory(folder); !synced) return fail(SyncError::io(synced.error()));
  return Unit{};
}

}  // namespace noteloom::sync::document_bundles

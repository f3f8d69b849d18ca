/*
 * Does the local half of a Trash or restore, deciding what is left to do from the names on disk
 * and the SHA-256 of their bytes, not from noted progress. trash_page and restore_page both look
 * for the page first, then either act, accept the state as already finished or refuse. Failures of
 * the file operations pass through io_status, so callers see one error type.
 */
#include "sync/document_bundles/lifecycle_disk.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include "lib/sha256_hex.h"
#include "platform/unique_fd.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/write_guard.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;

// The archive's new name is durable only once its data is: flush the linked file itself.
Status<SyncError> flush_file(const fs::path& file, platform::FileOps& ops) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(SyncError::io(platform::os_error_text(errno)));
  // Writing nothing leaves only the flush.
  return io_status(ops.write_all_and_sync(fd.get(), {}));
}

}  // namespace

Status<SyncError> io_status(const Status<>& status) {
  if (!status) return fail(SyncError::io(status.error()));
  return Unit{};
}

SyncResult<bool> hashes_to(const fs::path& path, std::string_view hash) {
  auto bytes = read_page_bytes(path);
  if (!bytes) return bytes.failure();
  return sha256_hex(*bytes) == hash;
}

Status<SyncError> remove_page(const fs::path& page, platform::FileOps& ops) {
  if (auto removed = io_status(ops.remove_file(page)); !removed) return removed;
  // The name lives in the parent folder, so until that is flushed a crash could bring the removed
  // page back.
  return io_status(ops.sync_directory(page.parent_path()));
}

bool name_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  // An error while looking, such as a folder that may not be searched, answers false just as a
  // missing name does.
  return !ec && status.type() != fs::file_type::not_found;
}

Status<SyncError> trash_page(const fs::path& page, const fs::path& archive, std::string_view disk_hash,
                             platform::FileOps& ops) {
  if (!name_exists(page)) {
    // An earlier attempt may have finished the disk work and stopped before the record write.
    if (name_exists(archive)) {
      auto equal = hashes_to(archive, disk_hash);
      if (!equal) return equal.failure();
      if (*equal) return Unit{};
    }
    return fail(SyncError::other(
        "The local source or its Trash archive is unavailable. The full recovery JSON remains saved."));
  }
  // The hash dates from begin, so an edit made while the request was under way shows up here and
  // the page stays.
  auto page_equal = hashes_to(page, disk_hash);
  if (!page_equal) return page_equal.failure();
  if (!*page_equal)
    return fail(SyncError::other("A newer local source was kept after the cloud Trash operation."));
  // Both names present with the right bytes is what a run leaves when it stops between link and
  // removal, so only the removal remains.
  if (name_exists(archive)) {
    auto archive_equal = hashes_to(archive, disk_hash);
    if (!archive_equal) return archive_equal.failure();
    if (!*archive_equal) {
      return fail(SyncError::other(
          "The local Trash archive already exists with different bytes. Both copies were kept for review."));
    }
    return remove_page(page, ops);
  }
  // A hard link gives the same data a second name without copying, and the call itself refuses if
  // an archive has appeared since the check. The order link, flush, remove keeps at least one name
  // on the text throughout; removing first could lose it in a crash.
  if (auto linked = io_status(ops.hard_link_no_replace(page, archive)); !linked) return linked;
  if (auto flushed = flush_file(archive, ops); !flushed) return flushed;
  return remove_page(page, ops);
}

Status<SyncError> restore_page(const fs::path& vault, std::string_view relative, const fs::path& page,
                               const Json& content, platform::FileOps& ops) {
  // A receipt without revision content arrives here as null and is refused before the disk is
  // looked at. An empty string is valid and gives an empty page.
  if (!content.is_string()) return fail(SyncError::other("Missing restored source."));
  const std::string& text = content.get_ref<const std::string&>();
  if (!name_exists(page)) {
    // The bytes are borrowed from `content`, which outlives the call.
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return create_projection(vault, relative, {data, text.size()}, ops);
  }
  auto equal = hashes_to(page, sha256_hex(text));
  if (!equal) return equal.failure();
  if (!*equal) {
    return fail(SyncError::other(
        "A new local page occupies this path. The restored cloud document was not written over it."));
  }
  return Unit{};
}

}  // namespace noteloom::sync::document_bundles

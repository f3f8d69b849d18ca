// Conflict copies; see conflict_copy.h.
//
// The copy is made before the original is replaced or removed, so every step that could lose it
// is an error: the name is found by links and renames that never replace (EEXIST moves on to the
// next "-N"), the bytes are flushed before the name appears, and the folder is flushed after.
#include "sync/engine/conflict_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <span>

#include "sync/engine/engine.h"
#include "sync/engine/sync_scope.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;

// More copies of one file under one tag and number than anyone keeps by hand; past this the step
// fails rather than search on.
constexpr int kMaxDuplicates = 1000;
// Bytes read and written at a time; each block is flushed as it is written.
constexpr std::size_t kCopyBlock = 8 * 1024 * 1024;

bool name_taken(const std::string& error) { return error == platform::os_error_text(EEXIST); }

// The absolute path of the copy `relative`, with its folders created. Refused when the resolver
// would reach it through a symbolic link or outside the vault.
SyncResult<fs::path> place_for(const fs::path& root, const std::string& relative) {
  auto resolved = vault::resolve_user_path(root, relative, vault::LastComponent::kAsIs);
  if (!resolved || resolved->relative != relative) return fail(SyncError::invalid_path(relative));
  if (auto made = vault::create_folders(resolved->full.parent_path()); !made) {
    return fail(SyncError::io(made.error()));
  }
  return std::move(resolved->full);
}

// Gives the copy its name with `place` (a link or rename that never replaces), trying "-2", "-3",
// … while the name is taken. Returns the vault-relative name it got.
template <typename Place>
SyncResult<std::string> place_under_free_name(const fs::path& root, const std::string& path,
                                              std::string_view tag, std::int64_t number, Place&& place) {
  for (int duplicate = 1; duplicate <= kMaxDuplicates; ++duplicate) {
    std::string name = conflict_path_for(path, tag, number, duplicate);
    auto full = place_for(root, name);
    if (!full) return full.failure();
    auto placed = place(*full);
    if (placed) return name;
    if (!name_taken(placed.error())) return fail(SyncError::io(placed.error()));
  }
  return fail(SyncError::io("Every name for a conflict copy of " + path + " is taken."));
}

// Copies the rest of the open file `source` into a new hidden temporary file in `dir` (created
// exclusively, flushed). The scan never takes it: its name is that of a transfer temporary.
SyncResult<fs::path> write_temporary_copy(platform::FileOps& ops, int source, const fs::path& dir) {
  fs::path temp = dir / (".noteloom-copy-" + platform::random_name_suffix() + ".partial");
  auto fd = ops.create_exclusive(temp, 0666);
  if (!fd) return fail(SyncError::io(fd.error()));
  const auto drop = [&](std::string error) {
    fd->reset();
    (void)ops.remove_file(temp);
    return fail(SyncError::io(std::move(error)));
  };
  const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kCopyBlock);
  bool flushed = false;
  for (;;) {
    const ssize_t got = ::read(source, buffer.get(), kCopyBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return drop(vault::errno_text(errno));
    if (got == 0 && flushed) break;
    // An empty file still gets its flush.
    if (auto written =
            ops.write_all_and_sync(fd->get(), std::span(buffer.get(), static_cast<std::size_t>(got)));
        !written) {
      return drop(written.error());
    }
    flushed = true;
    if (got == 0) break;
  }
  if (auto closed = fd->close()) return drop(vault::io_error_text(closed));
  return temp;
}

// Flushes the folder of the copy, and the original's folder when the rename left it.
SyncStatus flush_folders(platform::FileOps& ops, const fs::path& copy, const fs::path& original) {
  if (auto synced = ops.sync_directory(copy.parent_path()); !synced)
    return fail(SyncError::io(synced.error()));
  if (original.parent_path() == copy.parent_path()) return Unit{};
  if (auto synced = ops.sync_directory(original.parent_path()); !synced) {
    return fail(SyncError::io(synced.error()));
  }
  return Unit{};
}

}  // namespace

std::string conflict_path_for(std::string_view path, std::string_view tag, std::int64_t number,
                              int duplicate) {
  const std::size_t dot = path.rfind('.');
  const std::string_view stem = dot == std::string_view::npos ? path : path.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view("md") : path.substr(dot + 1);
  std::string name(stem);
  name += ".conflict-";
  name += tag;
  name += '-';
  name += std::to_string(number);
  if (duplicate >= 2) name += "-" + std::to_string(duplicate);
  name += '.';
  name += extension;
  return name;
}

SyncResult<std::string> Engine::write_conflict_file_with_tag(const FileRecord& record, std::string_view tag,
                                                             std::int64_t number) {
  if (auto checked = check_cloud_path(vault_root_, record.path); !checked) return checked.failure();
  platform::FileOps& ops = file_ops();
  const fs::path source = vault_root_ / record.path;
  auto info = ops.status_at(AT_FDCWD, source);
  if (!info && info.error().number != ENOENT) return fail(SyncError::io(info.error().text()));
  if (!info) {
    std::string name = conflict_path_for(record.path, tag, number);
    if (auto place = place_for(vault_root_, name); !place) return place.failure();
    return name;
  }
  // The scan never takes a link or a special file, so nothing of the kind is a synced file's bytes.
  if (!S_ISREG(info->st_mode)) return fail(SyncError::invalid_path(record.path));
  auto opened = ops.open_read_at(AT_FDCWD, source);
  if (!opened) return fail(SyncError::io(opened.error().text()));

  auto first = place_for(vault_root_, conflict_path_for(record.path, tag, number));
  if (!first) return first.failure();
  auto temp = write_temporary_copy(ops, opened->get(), first->parent_path());
  if (!temp) return temp.failure();
  fs::path placed_at;
  auto name = place_under_free_name(vault_root_, record.path, tag, number, [&](const fs::path& full) {
    placed_at = full;
    return ops.hard_link_no_replace(*temp, full);
  });
  auto removed = ops.remove_file(*temp);
  if (!name) return name;
  if (!removed) return fail(SyncError::io(removed.error()));
  if (auto flushed = flush_folders(ops, placed_at, *temp); !flushed) return flushed.failure();
  return name;
}

SyncResult<std::string> move_to_conflict_copy(Engine& engine, const std::string& path, std::string_view tag,
                                              std::int64_t number) {
  platform::FileOps& ops = engine.file_ops();
  const fs::path source = engine.vault_root() / path;
  fs::path placed_at;
  auto name = place_under_free_name(engine.vault_root(), path, tag, number, [&](const fs::path& full) {
    placed_at = full;
    return ops.rename_no_replace(source, full);
  });
  if (!name) return name;
  if (auto flushed = flush_folders(ops, placed_at, source); !flushed) return flushed.failure();
  return name;
}

}  // namespace noteloom::sync

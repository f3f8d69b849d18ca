// Putting one downloaded page into the vault folder; see page_placement.h.
#include "sync/bootstrap/page_placement.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "sync/engine/sync_scope.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::sync::bootstrap {
namespace fs = std::filesystem;
namespace {

// The file `path` names below `vault` when the path is one the local scan would take, exactly as
// written (no folder on the way is a link, no "." or empty component dropped, not NoteLoom's own
// state, no conflict copy or excluded folder). Whatever has the file's own name, a link included,
// is left to place_page to keep.
std::optional<fs::path> file_as_given(const fs::path& vault, const std::string& path) {
  if (!check_cloud_path(vault, path)) return std::nullopt;
  auto resolved = vault::resolve_user_path(vault, path, vault::LastComponent::kAsIs);
  if (!resolved || resolved->relative != path) return std::nullopt;
  return std::move(resolved->full);
}

PagePlacement in_place(fs::path file) { return {PagePlacement::Outcome::kInPlace, std::move(file), {}}; }
PagePlacement not_written(std::string why) {
  return {PagePlacement::Outcome::kNotWritten, {}, std::move(why)};
}

// What the entry that stopped a new page from being linked into place at `file` means: an
// identical file is the page already; a folder is an error of its own; anything else is kept.
// `link_failure` stands when nothing is there after all.
PagePlacement existing_entry(const fs::path& file, std::string_view content, std::string link_failure) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return not_written(std::move(link_failure));
  if (S_ISDIR(info.st_mode)) return not_written(vault::errno_text(EISDIR));
  if (S_ISREG(info.st_mode)) {
    auto local = vault::read_text_file(file, vault::FinalLink::kRefuse);
    if (local && *local == content) return in_place(file);
  }
  return not_written(kLocalFileKeptText);
}

}  // namespace

bool download_path_allowed(const fs::path& vault, const std::string& path) {
  return file_as_given(vault, path).has_value();
}

SyncResult<PagePlacement> place_page(const fs::path& vault, const std::string& path, std::string_view content,
                                     bool replace_own) {
  const PagePlacement refused{PagePlacement::Outcome::kRefused, {}, {}};
  auto file = file_as_given(vault, path);
  if (!file) return refused;
  if (auto made = vault::create_folders(file->parent_path()); !made) return fail(SyncError::io(made.error()));
  // The folders may have been swapped for links while they were being made.
  file = file_as_given(vault, path);
  if (!file) return refused;

  if (replace_own) {
    if (auto replaced = vault::replace_file(*file, content); !replaced) return not_written(replaced.error());
    return in_place(std::move(*file));
  }
  auto created = vault::create_new_file(*file, content);
  if (created) return in_place(std::move(*file));
  if (created.error().step != vault::CreateStep::kLink) return not_written(std::move(created).error().text);
  return existing_entry(*file, content, std::move(created).error().text);
}

}  // namespace noteloom::sync::bootstrap

/*
 * Turns a vault-relative import target into an absolute path, in two stages. The text is judged
 * first, so a refused spelling never touches the disk; then the folders are walked one by one from
 * the canonical vault down, each tested for being a link before the next is looked at. A page that
 * already exists there is not refused, only a link is: the caller has to check whether the name is
 * taken.
 */
#include "sync/document_bundles/import_target.h"

#include <system_error>

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxTargetBytes = 1000;

// A C0 control, DEL, or a C1 control (U+0080 to U+009F, encoded as 0xC2 0x80..0x9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Applies to the file name as well as the folders: "a//b.md" fails on its empty segment, and
// "a/.md" fails on the leading dot although it ends in ".md".
bool segments_acceptable(std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    const std::string_view segment =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (segment.empty() || segment.front() == '.' || segment == "_assets") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

bool acceptable_shape(std::string_view text) {
  if (text.empty() || text.size() > kMaxTargetBytes || !text.ends_with(".md") || text.front() == '/') {
    return false;
  }
  // Two dots are refused anywhere, not just as a whole segment, so "Notes..old.md" fails too.
  if (text.find("..") != std::string_view::npos || text.find('\\') != std::string_view::npos) return false;
  if (text.find_first_of(":#?") != std::string_view::npos || has_control_character(text)) return false;
  return segments_acceptable(text);
}

}  // namespace

SyncResult<fs::path> import_path(const fs::path& vault, std::string_view relative, FolderCreation folders,
                                 platform::FileOps& ops) {
  const auto refused = [&] { return fail(SyncError::invalid_path(std::string(relative))); };
  if (!acceptable_shape(relative)) return refused();
  std::error_code ec;
  const fs::path canonical_vault = fs::canonical(vault, ec);
  if (ec) return fail(SyncError::io(ec));

  const fs::path target = canonical_vault / fs::path(std::string(relative));
  fs::path folder = canonical_vault;
  for (const fs::path& segment : fs::path(std::string(relative)).parent_path()) {
    const fs::path parent = folder;
    folder /= segment;
    // symlink_status does not follow a link, so a linked folder shows up as a link even when it
    // points inside the vault.
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(SyncError::io(ec));
    if (fs::is_symlink(status)) return refused();
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) return refused();
      continue;
    }
    // The walk goes on below a missing folder; the deeper segments are then found missing in the
    // same way.
    if (folders == FolderCreation::kLeaveMissing) continue;
    // create_directory also answers false, with no error, when the folder has appeared since the
    // test above, so only a set error code counts as failure.
    if (!fs::create_directory(folder, ec) && ec) return fail(SyncError::io(ec));
    if (auto synced = ops.sync_directory(parent); !synced) return fail(SyncError::io(synced.error()));
  }
  if (fs::is_symlink(fs::symlink_status(target, ec))) return refused();
  return target;
}

}  // namespace noteloom::sync::document_bundles

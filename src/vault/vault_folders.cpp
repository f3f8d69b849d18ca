#include "vault/vault_folders.h"

#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {

std::string folder_marker_text() {
  return "---\n"
         "type: folder\n"
         "noteloom_marker: true\n"
         "---\n"
         "\n"
         "<!-- This file marks an empty NoteLoom folder so the folder syncs\n"
         "across devices. Safe to ignore \u2014 it stays hidden in the UI. -->\n";
}

Status<> create_folder(const std::filesystem::path& vault, std::string_view folder) {
  if (!is_safe_relative_path(folder)) {
    return fail("Failed to create folder: the folder path must be inside the vault, without \"..\".");
  }
  const std::filesystem::path target = join_vault_path(vault, folder);
  if (!write_stays_inside(vault, target)) {
    return fail("Failed to create folder: the folder would lie outside the vault through a symbolic link.");
  }
  if (auto made = create_folders(target); !made) return fail("Failed to create folder: " + made.error());
  const std::filesystem::path marker = target / kFolderMarkerName;
  if (status_readable(marker)) return ok_status();
  if (auto written = write_file(marker, folder_marker_text()); !written) {
    return fail("Failed to write folder marker: " + written.error());
  }
  return ok_status();
}

}  // namespace noteloom::vault

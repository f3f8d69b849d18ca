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

Status<> create_folder(const std::filesystem::path& vault, std::string_view folder, platform::FileOps& ops) {
  auto target = resolve_user_path(vault, folder);
  if (!target) return fail("Failed to create folder: " + path_refusal_text(target.error(), "folder"));
  if (auto made = create_folders(target->full); !made)
    return fail("Failed to create folder: " + made.error());
  if (auto seeded = seed_file(target->full / kFolderMarkerName, folder_marker_text(), ops); !seeded) {
    return fail("Failed to write folder marker: " + seeded.error());
  }
  return ok_status();
}

}  // namespace noteloom::vault

#include "vault/new_vault.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2

#include <cerrno>
#include <ctime>
#include <vector>

#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace fs = std::filesystem;
namespace {

std::string local_date_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

// Seeds vault/`relative` with `text` unless something has that name; never replaces a file, and
// never leaves half a seed behind.
Status<> write_if_missing(const fs::path& vault, std::string_view relative, const std::string& text) {
  auto target = resolve_vault_path(vault, relative);
  if (!target) return fail(path_refusal_sentence(target.error(), "seeded page"));
  return seed_file(target->full, text);
}

// The header both seeded pages start with: a readme created and updated today.
std::string seeded_readme_header(std::string_view title, std::string_view area, std::string_view tags,
                                 std::string_view date) {
  std::string header = "---\ntitle: \"";
  header.append(title).append("\"\narea: ").append(area).append("\ntype: readme\ncreated: ");
  header.append(date)
      .append("\nupdated: ")
      .append(date)
      .append("\ntags: [")
      .append(tags)
      .append("]\n---\n\n");
  return header;
}

}  // namespace

std::string capture_readme_text(std::string_view date) {
  return seeded_readme_header("Capture", "capture", "capture, inbox", date) +
         "# Capture\n"
         "\n"
         "Everything starts here. Drop thoughts, links, voice memos, emails \u2014 anything. Don't organize, "
         "don't think about where it goes. Just capture.\n"
         "\n"
         "Your AI processes this folder and organizes everything for you.\n";
}

std::string vault_schema_text(std::string_view date) {
  return seeded_readme_header("NoteLoom Vault", "meta", "meta, schema", date) +
         "# Your NoteLoom Vault\n"
         "\n"
         "This is your knowledge base. Right now it has one folder: **capture/**. Drop everything there.\n"
         "\n"
         "As you capture more, NoteLoom's AI will suggest folders based on what you actually think about "
         "\u2014 not a template someone else designed. Your vault structure will emerge from your thinking, "
         "unique to you.\n";
}

Status<> create_new_vault(const fs::path& vault) {
  if (auto made = create_folders(vault / "capture"); !made) return made;
  if (auto made = create_folders(vault / "_meta"); !made) return made;
  const std::string date = local_date_today();
  if (auto written = write_if_missing(vault, "capture/README.md", capture_readme_text(date)); !written) {
    return written;
  }
  return write_if_missing(vault, "_meta/schema.md", vault_schema_text(date));
}

Result<std::string> rename_vault(const fs::path& vault, const std::string& new_name) {
  if (!status_readable(vault)) return fail("Vault path does not exist");
  auto parts = path_components(vault);
  if (parts.empty() || parts.back() == "/") return fail("Cannot determine parent directory");
  parts.pop_back();
  fs::path parent;
  for (const auto& part : parts) parent /= part;
  if (new_name.empty() || new_name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) {
    return fail("Invalid vault name");
  }
  const fs::path target = parent / new_name;
  if (status_readable(target)) return fail("A folder named '" + new_name + "' already exists");
  // The check above is repeated by the kernel: the rename never replaces a folder that appeared
  // in the meantime.
  if (::renameat2(AT_FDCWD, vault.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    return fail("Rename failed: " + errno_text(errno));
  }
  return path_text(target);
}

}  // namespace noteloom::vault

// The wikilink rewrite after a page rename: every link in a Markdown file below the vault (hidden
// folders, the trash and templates included) that names the renamed page the way the backlink scan
// counts it (link_names.h) is rewritten to the page's new name of the same form, so that a link made
// by file name stays a link by file name and a link made by title (as "[[" completion writes them)
// stays a link by title:
//
//   "[[old]]" -> "[[new]]", "[[Old|shown]]" -> "[[new|shown]]", "[[old#part]]" -> "[[new#part]]",
//   "[[Old title]]" -> "[[New title]]" (when the paths and titles are given).
//
// Only the page name inside the brackets changes; white space, heading and alias stay as written.
// Links by title are left alone when the old title also names another page outside hidden folders
// (by its file name, path or title): they may mean that page.
// Takes no lock and does not consult the journal's guard; a concurrent writer of the same file may
// win.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace noteloom::vault {

// The renamed page's names before and after. Names are file stems (no ".md"); paths are
// vault-relative with ".md", or empty when the caller gave none; titles are the header titles.
struct PageRename {
  std::string old_name;
  std::string new_name;
  std::string old_path;
  std::string new_path;
  std::optional<std::string> old_title;
  std::optional<std::string> new_title;
};

// The number of files rewritten (files whose text changed). Never fails: unreadable entries, files
// that are not UTF-8 and failed writes are passed over (and not counted); a missing vault gives 0.
// Each file is replaced atomically. Threading: any thread.
std::uint64_t update_wikilinks(const std::filesystem::path& vault, const PageRename& rename);

}  // namespace noteloom::vault

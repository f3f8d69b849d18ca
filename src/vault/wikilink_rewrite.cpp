#include "vault/wikilink_rewrite.h"

#include <string>
#include <system_error>
#include <vector>

#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;

// Every non-overlapping occurrence of `from`, left to right, replaced by `to`.
std::string replace_all(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (true) {
    const std::size_t hit = text.find(from, start);
    if (hit == std::string::npos) break;
    out.append(text, start, hit - start);
    out += to;
    start = hit + from.size();
  }
  out.append(text, start, std::string::npos);
  return out;
}

}  // namespace

std::uint64_t update_wikilinks(const fs::path& vault, std::string_view old_name, std::string_view new_name) {
  const std::string old_plain = "[[" + std::string(old_name) + "]]";
  const std::string new_plain = "[[" + std::string(new_name) + "]]";
  const std::string old_alias = "[[" + std::string(old_name) + "|";
  const std::string new_alias = "[[" + std::string(new_name) + "|";

  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return 0;

  std::uint64_t changed = 0;
  const auto visit_file = [&](const fs::path& path) {
    if (path.extension() != ".md") return;
    // A link to a file is read through only when it leads to a file inside the vault; the
    // rewrite then replaces that file, never the link.
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
      target = fs::canonical(path, ec);
      if (ec || !path_is_within(root, target)) return;
    }
    auto text = read_text_file(target, FinalLink::kRefuse);
    if (!text) return;
    if (text->find(old_plain) == std::string::npos && text->find(old_alias) == std::string::npos) return;
    const std::string rewritten = replace_all(replace_all(*text, old_plain, new_plain), old_alias, new_alias);
    if (replace_file(target, rewritten)) ++changed;
  };

  // Depth-first over real folders only: a symbolic link to a folder is not entered.
  visit_file(root);
  std::vector<fs::path> folders{root};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator entry(folder, ec);
    for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
      const auto kind = entry->symlink_status(ec);
      if (ec) {
        ec.clear();
        continue;
      }
      if (fs::is_directory(kind)) folders.push_back(entry->path());
      visit_file(entry->path());
    }
  }
  return changed;
}

}  // namespace noteloom::vault

#include "vault/wikilink_rewrite.h"

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "vault/frontmatter.h"
#include "vault/link_names.h"
#include "vault/queries/scan_names.h"
#include "vault/queries/wikilink_scan.h"
#include "vault/unicode_text.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;

// One way links name the page: the name they wrote before the rename, and its replacement.
struct Form {
  std::string from;
  std::string to;
};

std::string without_md(std::string_view path) {
  while (path.ends_with(".md")) path.remove_suffix(3);
  return std::string(path);
}

// A title as a link can name it: trimmed, and without "#", "|", "[", "]" or a line break, which
// would end the page name early.
std::optional<std::string> linkable_title(const std::optional<std::string>& title) {
  if (!title) return std::nullopt;
  const std::string_view name = trim_unicode_space(*title);
  if (name.empty() || name.find_first_of("#|[]\n") != std::string_view::npos) return std::nullopt;
  return std::string(name);
}

// The forms in the order the backlink scan tests them: file stem, path without ".md", path, and
// (with the paths) title. Links by the old title take the new file name when the new title cannot
// be written in a link.
std::vector<Form> rename_forms(const PageRename& rename) {
  std::vector<Form> forms{{rename.old_name, rename.new_name}};
  if (!rename.old_path.empty() && !rename.new_path.empty()) {
    forms.push_back({without_md(rename.old_path), without_md(rename.new_path)});
    forms.push_back({rename.old_path, rename.new_path});
  }
  if (auto old_title = forms.size() == 3 ? linkable_title(rename.old_title) : std::nullopt) {
    forms.push_back({std::move(*old_title), linkable_title(rename.new_title).value_or(rename.new_name)});
  }
  return forms;
}

// `text` with the page name of every link that names the page by one of `forms` replaced, or
// nullopt when no link does.
std::optional<std::string> rewrite_links(std::string_view text, const std::vector<Form>& forms) {
  std::string out;
  std::size_t copied = 0;
  bool replaced = false;
  for_each_wikilink(text, [&](std::string_view target) {
    const std::string_view name = link_page_name(target);
    for (const Form& form : forms) {
      if (form.from.empty() || !equals_ascii_ignoring_case(name, form.from)) continue;
      const auto at = static_cast<std::size_t>(name.data() - text.data());
      out.append(text, copied, at - copied);
      out += form.to;
      copied = at + name.size();
      replaced = true;
      break;
    }
    return true;
  });
  if (!replaced) return std::nullopt;
  out.append(text, copied, std::string_view::npos);
  return out;
}

// A Markdown file of the vault: where its bytes are, and its vault-relative path.
struct MarkdownFile {
  fs::path target;
  std::string relative;
};

// Every ".md" file below the vault, hidden folders included, depth-first over real folders only (a
// symbolic link to a folder is not entered). A link to a file is taken when it leads to a file
// inside the vault; the rewrite then replaces that file, never the link.
std::vector<MarkdownFile> markdown_files(const fs::path& root) {
  std::vector<MarkdownFile> files;
  const auto visit_file = [&](const fs::path& path) {
    if (path.extension() != ".md") return;
    std::error_code ec;
    fs::path target = path;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
      target = fs::canonical(path, ec);
      if (ec || !path_is_within(root, target)) return;
    }
    files.push_back({std::move(target), path.lexically_relative(root).generic_string()});
  };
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
  return files;
}

}  // namespace

std::uint64_t update_wikilinks(const fs::path& vault, const PageRename& rename) {
  std::vector<Form> forms = rename_forms(rename);
  const bool by_title = forms.size() == 4;

  std::error_code ec;
  const fs::path root = fs::canonical(vault, ec);
  if (ec) return 0;
  const std::vector<MarkdownFile> files = markdown_files(root);

  // First the files that link to the page, and whether its old title also names another page that
  // links could mean (one outside hidden folders): then links by that title are left alone.
  std::vector<const MarkdownFile*> linking;
  bool title_shared = false;
  for (const MarkdownFile& file : files) {
    auto text = read_text_file(file.target, FinalLink::kRefuse);
    if (!text) continue;
    if (by_title && !title_shared && file.relative != rename.new_path &&
        !has_hidden_component(file.relative)) {
      title_shared = LinkTargetNames(file.relative, extract_title_from_frontmatter_str(*text))
                         .matches(forms.back().from);
    }
    if (rewrite_links(*text, forms)) linking.push_back(&file);
  }
  if (title_shared) forms.pop_back();

  std::uint64_t changed = 0;
  for (const MarkdownFile* file : linking) {
    auto text = read_text_file(file->target, FinalLink::kRefuse);
    if (!text) continue;
    const std::optional<std::string> rewritten = rewrite_links(*text, forms);
    if (rewritten && *rewritten != *text && replace_file(file->target, *rewritten)) ++changed;
  }
  return changed;
}

}  // namespace noteloom::vault

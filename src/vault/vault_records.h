// The records through which the vault reaches the web UI: one folder-tree entry (VaultNode), one
// page as read from disk (PageContent) and its parsed header (Frontmatter).
//
// They are only ever produced and serialised; nothing reads them back from JSON. Their JSON form
// uses the fields' own snake_case names, and every key is always present (null when absent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/json.h"

namespace noteloom::vault {

// The parsed page header. Values are kept as written (after trimming and quote stripping); dates
// and confidence are not validated.
struct Frontmatter {
  std::optional<std::string> title;
  std::optional<std::string> area;
  std::optional<std::string> type;
  std::optional<std::string> created;
  std::optional<std::string> updated;
  std::optional<std::string> confidence;
  std::optional<std::vector<std::string>> tags;

  bool operator==(const Frontmatter&) const = default;
};

// One page as read from disk: the path as the caller passed it, the whole text, its header.
struct PageContent {
  std::string path;
  std::string content;
  std::optional<Frontmatter> frontmatter;
};

// One folder-tree entry. Names and paths are UTF-8 (invalid bytes replaced by U+FFFD).
struct VaultNode {
  std::string name;
  std::string path;  // vault-relative; empty for the root
  bool is_dir = false;
  std::vector<VaultNode> children;          // folders first, then files; empty for a file
  std::optional<std::uint64_t> page_count;  // direct ".md" children of a folder; absent for a file
};

// JSON forms: {"title","area","type","created","updated","confidence","tags"},
// {"path","content","frontmatter"}, {"name","path","is_dir","children","page_count"}.
Json to_json(const Frontmatter& frontmatter);
Json to_json(const PageContent& page);
Json to_json(const VaultNode& node);

}  // namespace noteloom::vault

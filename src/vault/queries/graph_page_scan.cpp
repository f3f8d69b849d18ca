/*
 * Picks which files of the vault become graph pages, and turns each of them into a node plus the
 * hashed keys that later phases look up. A scan reads the page, fills the node from its path and
 * header, and gathers link names in the thread's scratch. It then lays path, area, tags, title
 * family, title and links end to end in one string. The keys are cut from that string by adding up
 * lengths, so the order of the appends and the order of the cuts must match.
 */
#include "vault/queries/graph_page_scan.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "lib/unicode_lower.h"
#include "vault/frontmatter.h"
#include "vault/link_names.h"
#include "vault/queries/link_graph.h"
#include "vault/queries/scan_names.h"
#include "vault/queries/wikilink_scan.h"
#include "vault/unicode_text.h"
#include "vault/vault_paths.h"

namespace noteloom::vault::graph_build {
namespace {

// Pages larger than this are nodes without header values or links; their text is never read.
constexpr std::uint64_t kMaxGraphPageBytes = 524288;

}  // namespace

WalkRules graph_walk_rules() {
  WalkRules rules;
  rules.descend = [](const WalkEntry& dir) {
    const std::string_view rel = dir.rel_path();
    // The two paths are compared whole, so only those folders at the top are skipped:
    // "notes/_assets" is still entered.
    return !is_hidden(dir.name()) && rel != "_assets" && rel != "outputs/briefings";
  };
  rules.keep = [](const WalkEntry& entry) {
    if (entry.is_root || !entry.is_file() || !has_md_extension(entry.name())) return false;
    if (is_hidden(entry.name())) return false;  // hidden folders above were never entered
    // The prefixes are tested on the path as a node id writes it ("\\" read as "/"). They are
    // ASCII, which making the path valid UTF-8 never moves or creates, so the raw bytes serve.
    const std::string_view rel = entry.rel_path();
    // A top-level file named "_meta\a.md" gets the id "_meta/a.md", so it has to match the prefix
    // "_meta/" here too.
    const auto starts_with = [&](std::string_view prefix) {
      if (rel.size() < prefix.size()) return false;
      for (std::size_t i = 0; i < prefix.size(); ++i) {
        if ((rel[i] == '\\' ? '/' : rel[i]) != prefix[i]) return false;
      }
      return true;
    };
    return !starts_with("_meta/") && !starts_with("_assets/") && !starts_with(".trash/") &&
           !starts_with("outputs/briefings/");
  };
  return rules;
}

void scan_page(PageReader& reader, ScanScratch& scratch, const WalkEntry& entry, PageScan& out) {
  const PageRead read = reader.read(entry, kMaxGraphPageBytes);
  const std::string_view text = reader.text();
  out.placeholder = read.placeholder;
  // The placeholder flag is already set at this point, so it reaches the caller even for a failed
  // read, while `kept` stays false and the node is untouched.
  if (read.outcome == PageReadOutcome::kFailed) return;
  out.kept = true;
  GraphNode& node = *out.node;
  node.id = lossy_text(entry.rel_path());
  if (node.id.find('\\') != std::string::npos) std::replace(node.id.begin(), node.id.end(), '\\', '/');
  // The values are fetched by position below, so a key added or moved here shifts the indexes used
  // for the node's fields.
  static constexpr std::string_view kKeys[] = {"title",   "area",    "type", "confidence",
                                               "created", "updated", "tags"};
  std::optional<std::string> values[std::size(kKeys)];
  extract_simple_props(text, kKeys, values);
  const auto value = [&](std::size_t k) { return values[k] ? std::move(*values[k]) : std::string(); };
  // Remembered because a title taken from the file name still gives a title family, but no title
  // key.
  const bool titled = values[0].has_value();
  node.title = titled ? std::move(*values[0]) : file_stem_text(entry.name());
  node.area = value(1);
  node.node_type = value(2);
  node.confidence = value(3);
  node.created = value(4);
  node.updated = value(5);
  if (values[6] && !values[6]->empty()) node.tags = extract_tags_list(*values[6]);
  const std::size_t slash = node.id.rfind('/');
  node.folder = slash == std::string::npos ? std::string() : node.id.substr(0, slash);

  std::string& keys = scratch.link_keys;
  std::vector<std::uint32_t>& key_ends = scratch.key_ends;
  keys.clear();
  key_ends.clear();
  for_each_wikilink(strip_frontmatter_body(text), [&](std::string_view target) {
    const std::string_view name = link_page_name(target);
    if (name.empty()) return true;  // an empty key makes no edge
    keys.append(name);
    // The names are joined without a separator, so only these ends tell them apart: "a" and "bc"
    // are stored as "abc" with ends 1 and 3.
    key_ends.push_back(static_cast<std::uint32_t>(keys.size()));
    return true;
  });

  // The index and group keys, ready for the phases after the walk. Their texts go into one string,
  // sized first so that the views into it stay valid, and lower-cased at once (the title family is
  // lower-case already).
  const std::string family = normalize_title_family(node.title);
  std::size_t tag_bytes = 0;
  for (const std::string& tag : node.tags) tag_bytes += tag.size();
  const std::string_view title = titled ? trim_unicode_space(node.title) : std::string_view();
  std::string& texts = out.key_texts;
  texts.reserve(node.id.size() + node.area.size() + tag_bytes + family.size() + title.size() + keys.size());
  texts.append(node.id);
  texts.append(node.area);
  for (const std::string& tag : node.tags) texts.append(tag);
  texts.append(family);
  texts.append(title);
  out.links_begin = static_cast<std::uint32_t>(texts.size());
  texts.append(keys);
  // Lower-casing ASCII in place keeps every length, so offsets measured on the node's own strings
  // still hold. The node keeps its original case.
  lower_ascii_bytes(texts.data(), texts.size(), texts.data());
  out.key_ends.resize(key_ends.size());
  // Ends counted from the start of the scratch become offsets into key_texts: with links_begin 40,
  // ends 1 and 3 become 41 and 43, and the first link starts at 40.
  for (std::size_t k = 0; k < key_ends.size(); ++k) out.key_ends[k] = out.links_begin + key_ends[k];

  const std::string_view all = texts;
  const std::string_view full = all.substr(0, node.id.size());
  std::string_view key = full;
  while (key.ends_with(".md")) key.remove_suffix(3);
  out.path_keys.reserve(static_cast<std::size_t>(std::count(key.begin(), key.end(), '/')) + 1);
  // One key for the whole path and one for each tail: "notes/x/page.md" gives "notes/x/page",
  // "x/page" and "page".
  for (std::size_t start = 0;;) {
    out.path_keys.push_back(hashed(key.substr(start)));
    const std::size_t next_slash = key.find('/', start);
    if (next_slash == std::string_view::npos) break;
    start = next_slash + 1;
  }
  const std::size_t name_start = full.rfind('/') + 1;  // 0 without a folder
  const std::string_view name = full.substr(name_start);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes, while the path keys lose every trailing ".md": "a.md.md" has the
  // stem "a.md" but the path key "a". A name whose only dot comes first is kept whole.
  out.stem_key = hashed(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
  const std::string_view area = all.substr(full.size(), node.area.size());
  out.group_keys.reserve(node.tags.size() + 3);
  // With an id of 9 bytes, an area of 4 and tags of 3 and 5, the tags start at 13 and 16 and the
  // family at 21.
  std::size_t tag_begin = full.size() + area.size();
  for (const std::string& tag : node.tags) {
    out.group_keys.emplace_back(kTag, hashed(all.substr(tag_begin, tag.size())));
    tag_begin += tag.size();
  }
  const std::string_view family_key = all.substr(tag_begin, family.size());
  // A family shorter than four bytes (not characters) forms no group.
  if (family_key.size() >= 4) out.group_keys.emplace_back(kTitle, hashed(family_key));
  out.title_key = hashed(all.substr(tag_begin + family.size(), title.size()));
  // This key views node.folder, which must stay unchanged while the key is in use. Unlike the area
  // it keeps its case, so "Notes" and "notes" are different folder keys.
  if (!node.folder.empty()) out.group_keys.emplace_back(kFolder, hashed(node.folder));
  if (!area.empty()) out.group_keys.emplace_back(kArea, hashed(area));
  const std::string_view stem = out.stem_key.text;
  // The stem is already lower-case, so "README.md" counts as a hub as well.
  out.hub = stem == "overview" || stem == "readme" || stem == "schema" || stem == "index";
}

}  // namespace noteloom::vault::graph_build

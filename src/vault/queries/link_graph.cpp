#include "vault/queries/link_graph.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>

#include "vault/frontmatter.h"
#include "vault/queries/page_text_reader.h"
#include "vault/queries/scan_names.h"
#include "vault/queries/wikilink_scan.h"
#include "vault/unicode_text.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace {

// Pages larger than this are nodes without header values or links; their text is never read.
constexpr std::uint64_t kMaxGraphPageBytes = 524288;
constexpr std::size_t kMaxHubEdges = 40;
constexpr std::uint32_t kWikilinkWeight = 5;

// Relations by priority: a record keeps the strongest relation that contributed to it.
enum Relation : std::uint8_t { kArea = 0, kFolder = 1, kTitle = 2, kTag = 3, kWikilink = 4 };
constexpr const char* kRelationText[] = {"area", "folder", "title", "tag", "wikilink"};

void ascii_lower_in_place(std::string& s) {
  for (char& c : s) {
    if ((c >= 'A' && c <= 'Z')) c = static_cast<char>(c + 32);
  }
}

// What one page contributes, computed on the worker threads.
struct PageScan {
  bool kept = false;
  bool placeholder = false;
  GraphNode node;
  std::string link_keys;                 // the body's link keys, back to back
  std::vector<std::uint32_t> key_ends;   // end offset of each key in link_keys
};

// Edge records keyed by (first node, second node), open addressing with linear probing.
class EdgeTable {
 public:
  struct Slot {
    std::uint64_t key = kEmpty;
    std::uint32_t weight = 0;
    Relation relation = kArea;
  };
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  // About `expected` records fit without growing.
  explicit EdgeTable(std::size_t expected) {
    std::size_t capacity = 1024;
    while (capacity * 3 < expected * 4) capacity *= 2;
    slots_.resize(capacity);
  }

  void add(std::uint32_t first, std::uint32_t second, std::uint32_t weight, Relation relation) {
    if (first == second) return;
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();  // load factor at most 3/4
    const std::uint64_t key = (std::uint64_t{first} << 32) | second;
    Slot& slot = find(slots_, key);
    if (slot.key == kEmpty) {
      slot.key = key;
      slot.relation = relation;
      ++size_;
    } else if (relation > slot.relation) {
      slot.relation = relation;
    }
    slot.weight += weight;
  }

  const std::vector<Slot>& slots() const { return slots_; }
  std::size_t size() const { return size_; }

 private:
  static std::uint64_t mix(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return key;
  }
  static Slot& find(std::vector<Slot>& slots, std::uint64_t key) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = mix(key) & mask;
    while (slots[i].key != kEmpty && slots[i].key != key) i = (i + 1) & mask;
    return slots[i];
  }
  void grow() {
    std::vector<Slot> bigger(slots_.size() * 2);
    for (const Slot& slot : slots_) {
      if (slot.key != kEmpty) find(bigger, slot.key) = slot;
    }
    slots_.swap(bigger);
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

bool is_hub_stem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string stem = file_stem_text(slash == std::string_view::npos ? path : path.substr(slash + 1));
  ascii_lower_in_place(stem);
  return stem == "overview" || stem == "readme" || stem == "schema" || stem == "index";
}

// One kinship group: members sorted by path (rank), duplicates removed, then the hub and the window.
void add_group_edges(EdgeTable& edges, std::vector<std::uint32_t>& members, const std::vector<std::uint32_t>& rank,
                     const std::vector<bool>& hub, Relation relation, std::uint32_t weight, std::size_t window) {
  if (members.size() < 2) return;
  std::stable_sort(members.begin(), members.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
  members.erase(std::unique(members.begin(), members.end()), members.end());
  if (members.size() < 2) return;
  // Edges are keyed by the pair in path order: members are sorted, so the earlier one comes first.
  const auto pair_add = [&](std::size_t i, std::size_t j, std::uint32_t w) {
    if (i < j) {
      edges.add(members[i], members[j], w, relation);
    } else {
      edges.add(members[j], members[i], w, relation);
    }
  };
  const auto hub_it = std::find_if(members.begin(), members.end(), [&](std::uint32_t m) { return hub[m]; });
  if (hub_it != members.end()) {
    const std::size_t h = static_cast<std::size_t>(hub_it - members.begin());
    std::size_t made = 0;
    for (std::size_t j = 0; j < members.size() && made < kMaxHubEdges; ++j) {
      if (j == h) continue;
      pair_add(h, j, weight + 1);
      ++made;
    }
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    for (std::size_t j = i + 1; j <= i + window && j < members.size(); ++j) pair_add(i, j, weight);
  }
}

WalkRules graph_walk_rules() {
  WalkRules rules;
  rules.descend = [](const WalkEntry& dir) {
    const std::string_view rel = dir.rel_path();
    return !is_hidden(dir.name()) && rel != "_assets" && rel != "outputs/briefings";
  };
  rules.keep = [](const WalkEntry& entry) {
    if (entry.is_root || !entry.is_file() || !has_md_extension(entry.name())) return false;
    if (is_hidden(entry.name())) return false;  // hidden folders above were never entered
    std::string rel = lossy_text(entry.rel_path());
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return !rel.starts_with("_meta/") && !rel.starts_with("_assets/") && !rel.starts_with(".trash/") &&
           !rel.starts_with("outputs/briefings/");
  };
  return rules;
}

void scan_page(const std::filesystem::path& vault, const WalkEntry& entry, std::string& text, PageScan& out) {
  const PageRead read = read_page_text(entry_full_path(vault, entry), text, kMaxGraphPageBytes);
  out.placeholder = read.placeholder;
  if (read.outcome == PageReadOutcome::kFailed) return;
  out.kept = true;
  GraphNode& node = out.node;
  node.id = lossy_text(entry.rel_path());
  std::replace(node.id.begin(), node.id.end(), '\\', '/');
  std::optional<std::string> title = extract_title_from_frontmatter_str(text);
  node.title = title ? std::move(*title) : file_stem_text(entry.name());
  node.area = extract_simple_prop(text, "area");
  node.node_type = extract_simple_prop(text, "type");
  node.confidence = extract_simple_prop(text, "confidence");
  node.created = extract_simple_prop(text, "created");
  node.updated = extract_simple_prop(text, "updated");
  const std::string tags = extract_simple_prop(text, "tags");
  if (!tags.empty()) node.tags = extract_tags_list(tags);
  const std::size_t slash = node.id.rfind('/');
  node.folder = slash == std::string::npos ? std::string() : node.id.substr(0, slash);

  for_each_wikilink(strip_frontmatter_body(text), [&](std::string_view target) {
    const std::size_t before = out.link_keys.size();
    out.link_keys.append(trim_unicode_space(target));
    const std::size_t hash = out.link_keys.find('#', before);
    if (hash != std::string::npos) out.link_keys.resize(hash);
    if (out.link_keys.size() == before) return true;  // an empty key makes no edge
    for (std::size_t i = before; i < out.link_keys.size(); ++i) {
      char& c = out.link_keys[i];
      if ((c >= 'A' && c <= 'Z')) c = static_cast<char>(c + 32);
    }
    out.key_ends.push_back(static_cast<std::uint32_t>(out.link_keys.size()));
    return true;
  });
}

}  // namespace

std::string normalize_title_family(std::string_view title) {
  static constexpr std::string_view kDropped[] = {"md",    "copy",   "test",    "local",
                                                  "draft", "remote", "testing", "conflict"};
  std::string family;
  std::string word;
  const auto finish_word = [&] {
    if (word.empty()) return;
    const bool digits_only = std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    const bool dropped = std::find(std::begin(kDropped), std::end(kDropped), word) != std::end(kDropped);
    if (!digits_only && !dropped) {
      if (!family.empty()) family.push_back(' ');
      family += word;
    }
    word.clear();
  };
  for (char c : title) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z')) {
      word.push_back(static_cast<char>(u + 32));
    } else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
      word.push_back(c);
    } else {
      finish_word();
    }
  }
  finish_word();
  return family;
}

Result<GraphData> get_graph_data_blocking(const std::filesystem::path& vault, ScanThreads threads) {
  struct stat st {};
  if (::stat(vault.c_str(), &st) != 0) return fail("Vault path does not exist");
  const std::vector<WalkEntry> entries = walk_vault(vault, graph_walk_rules(), threads);
  std::vector<PageScan> scans(entries.size());
  PerWorker<std::string> buffers(threads);
  parallel_for(entries.size(), threads, [&](std::size_t begin, std::size_t end, unsigned worker) {
    std::string& text = buffers[worker];
    for (std::size_t i = begin; i < end; ++i) scan_page(vault, entries[i], text, scans[i]);
  });

  GraphData graph;
  std::vector<PageScan> pages;
  pages.reserve(scans.size());
  for (PageScan& scan : scans) {
    if (scan.placeholder) ++graph.cloud_only_pages;
    if (scan.kept) pages.push_back(std::move(scan));
  }
  scans.clear();
  const std::size_t n = pages.size();

  // Link indexes. Keys are views into `lowered`, one ASCII-lower-cased path per page.
  std::vector<std::string> lowered(n);
  std::unordered_map<std::string_view, std::uint32_t> path_index;
  std::unordered_map<std::string_view, std::pair<std::uint32_t, std::uint32_t>> name_index;  // first, last
  std::vector<std::uint32_t> next_same_name(n, UINT32_MAX);
  path_index.reserve(n * 3);
  name_index.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    lowered[i] = pages[i].node.id;
    ascii_lower_in_place(lowered[i]);
    const std::string_view full = lowered[i];
    std::string_view key = full;
    while (key.ends_with(".md")) key.remove_suffix(3);
    for (std::size_t start = 0;;) {
      path_index.try_emplace(key.substr(start), i);
      const std::size_t slash = key.find('/', start);
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    const std::size_t slash = full.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? full : full.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    auto [it, inserted] = name_index.try_emplace(stem, i, i);
    if (!inserted) {
      next_same_name[it->second.second] = i;
      it->second.second = i;
    }
  }

  // Link resolution reads the indexes only, so it runs on the workers; each page's targets are
  // then added in walk order.
  std::vector<std::vector<std::uint32_t>> targets(n);
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      const PageScan& page = pages[i];
      const std::string& folder = page.node.folder;
      std::vector<std::uint32_t>& out = targets[i];
      out.reserve(page.key_ends.size());
      std::size_t key_begin = 0;
      for (const std::uint32_t key_end : page.key_ends) {
        const std::string_view key(page.link_keys.data() + key_begin, key_end - key_begin);
        key_begin = key_end;
        if (const auto hit = path_index.find(key); hit != path_index.end()) {
          out.push_back(hit->second);
        } else if (const auto named = name_index.find(key); named != name_index.end()) {
          std::uint32_t target = named->second.first;
          if (!folder.empty()) {
            for (std::uint32_t c = named->second.first; c != UINT32_MAX; c = next_same_name[c]) {
              if (pages[c].node.id.starts_with(folder)) {
                target = c;
                break;
              }
            }
          }
          out.push_back(target);
        }
      }
    }
  });

  // Distinct records: at most one per link, plus a few per group membership.
  std::size_t link_count = 0;
  for (const auto& page_targets : targets) link_count += page_targets.size();
  EdgeTable edges(link_count + n * 4);
  for (std::uint32_t i = 0; i < n; ++i) {
    for (const std::uint32_t target : targets[i]) edges.add(i, target, kWikilinkWeight, kWikilink);
  }
  targets.clear();

  // Kinship groups. Members are ordered by path bytes through one rank per page.
  std::vector<std::uint32_t> by_path(n);
  for (std::uint32_t i = 0; i < n; ++i) by_path[i] = i;
  std::sort(by_path.begin(), by_path.end(),
            [&](std::uint32_t a, std::uint32_t b) { return pages[a].node.id < pages[b].node.id; });
  std::vector<std::uint32_t> rank(n);
  for (std::uint32_t r = 0; r < n; ++r) rank[by_path[r]] = r;
  std::vector<bool> hub(n);
  for (std::uint32_t i = 0; i < n; ++i) hub[i] = is_hub_stem(pages[i].node.id);

  std::unordered_map<std::string, std::vector<std::uint32_t>> tag_groups, title_groups, folder_groups, area_groups;
  for (std::uint32_t i = 0; i < n; ++i) {
    const GraphNode& node = pages[i].node;
    for (std::string tag : node.tags) {
      ascii_lower_in_place(tag);
      tag_groups[std::move(tag)].push_back(i);
    }
    std::string family = normalize_title_family(node.title);
    if (family.size() >= 4) title_groups[std::move(family)].push_back(i);
    if (!node.folder.empty()) folder_groups[node.folder].push_back(i);
    if (!node.area.empty()) {
      std::string area = node.area;
      ascii_lower_in_place(area);
      area_groups[std::move(area)].push_back(i);
    }
  }
  for (auto& [key, members] : tag_groups) add_group_edges(edges, members, rank, hub, kTag, 3, 3);
  for (auto& [key, members] : title_groups) add_group_edges(edges, members, rank, hub, kTitle, 3, 4);
  for (auto& [key, members] : folder_groups) add_group_edges(edges, members, rank, hub, kFolder, 2, 2);
  for (auto& [key, members] : area_groups) add_group_edges(edges, members, rank, hub, kArea, 1, 1);

  std::vector<std::uint64_t> degree(n, 0);
  graph.edges.reserve(edges.size());
  for (const auto& slot : edges.slots()) {
    if (slot.key == EdgeTable::kEmpty) continue;
    const auto first = static_cast<std::uint32_t>(slot.key >> 32);
    const auto second = static_cast<std::uint32_t>(slot.key & 0xFFFFFFFFu);
    ++degree[first];
    ++degree[second];
    graph.edges.push_back(GraphEdge{first, second, slot.weight, kRelationText[slot.relation]});
  }
  graph.nodes.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    pages[i].node.connections = degree[i];
    graph.nodes.push_back(std::move(pages[i].node));
  }
  std::fprintf(stderr, "[noteloom] graph: %zu nodes, %zu edges\n", graph.nodes.size(), graph.edges.size());
  return graph;
}

}  // namespace noteloom::vault

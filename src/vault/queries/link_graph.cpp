#include "vault/queries/link_graph.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <deque>
#include <optional>

#include <boost/unordered/unordered_flat_map.hpp>

#include "lib/default_init_allocator.h"
#include "lib/large_blocks.h"
#include "vault/frontmatter.h"
#include "vault/queries/page_text_reader.h"
#include "vault/queries/parallel_sort.h"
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

// A link index key with its hash, computed once on the scan threads.
struct HashedKey {
  std::string_view text;
  std::size_t hash = 0;
  bool operator==(const HashedKey& other) const { return text == other.text; }
};
struct HashedKeyHash {
  std::size_t operator()(const HashedKey& key) const { return key.hash; }
};
HashedKey hashed(std::string_view text) { return {text, std::hash<std::string_view>{}(text)}; }

// The link indexes are split by key hash into shards built at once, one thread per shard, each
// taking its keys in walk order so that the first page still wins a key.
constexpr unsigned kIndexShardBits = 4;
constexpr std::size_t kIndexShards = std::size_t{1} << kIndexShardBits;
std::size_t shard_of(const HashedKey& key) {
  return static_cast<std::size_t>((key.hash * 0x9E3779B97F4A7C15ull) >> (64 - kIndexShardBits));
}

// What one page contributes, computed on the worker threads.
struct PageScan {
  bool kept = false;
  bool placeholder = false;
  GraphNode node;
  std::string link_keys;                 // the body's link keys, back to back
  // The end offset of each key in link_keys; once links are resolved, the target node of each
  // link that resolved (a key is read before its place is written over).
  std::vector<std::uint32_t> key_ends;
  std::string lowered_path;              // node.id ASCII-lower-cased
  std::string family;                    // normalize_title_family(node.title)
  std::string lowered_area;              // node.area ASCII-lower-cased
  std::string lowered_tags;              // node.tags ASCII-lower-cased, back to back
  std::vector<std::uint32_t> tag_ends;   // end offset of each tag in lowered_tags
  // Views into lowered_path: the path without ".md" and each of its tails after a "/" (the keys
  // a link by path may use), and the file's stem (the key of a link by name).
  std::vector<HashedKey> path_keys;
  HashedKey stem_key;
  // The kinship groups the page belongs to, keyed by views into the texts above.
  std::vector<std::pair<Relation, HashedKey>> group_keys;
  bool hub = false;  // an overview, readme, schema or index page
};

// One contribution to the edge record of a (first, second) pair: weights add up, and the record
// keeps the strongest relation among its contributions.
struct Contribution {
  std::uint32_t second;
  std::uint32_t weight;
  Relation relation;
};

// A kinship edge contribution before it is sorted into its first node's bucket.
struct GroupContribution {
  std::uint32_t first;
  Contribution contribution;
};

bool is_hub_stem(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string stem = file_stem_text(slash == std::string_view::npos ? path : path.substr(slash + 1));
  ascii_lower_in_place(stem);
  return stem == "overview" || stem == "readme" || stem == "schema" || stem == "index";
}

// One kinship group: members sorted by path (rank), duplicates removed, then the hub and the window.
using GroupContributions = std::vector<GroupContribution, LargeBlockAllocator<GroupContribution>>;

void add_group_edges(GroupContributions& edges, std::vector<std::uint32_t>& members,
                     const std::vector<std::uint32_t>& rank, const std::vector<bool>& hub, Relation relation,
                     std::uint32_t weight, std::size_t window) {
  if (members.size() < 2) return;
  std::stable_sort(members.begin(), members.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return rank[a] < rank[b]; });
  members.erase(std::unique(members.begin(), members.end()), members.end());
  if (members.size() < 2) return;
  // Edges are keyed by the pair in path order: members are sorted, so the earlier one comes first.
  const auto pair_add = [&](std::size_t i, std::size_t j, std::uint32_t w) {
    if (i > j) std::swap(i, j);
    edges.push_back({members[i], {members[j], w, relation}});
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
    // The prefixes are tested on the path as a node id writes it ("\\" read as "/"). They are
    // ASCII, which making the path valid UTF-8 never moves or creates, so the raw bytes serve.
    const std::string_view rel = entry.rel_path();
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

void scan_page(PageReader& reader, const WalkEntry& entry, PageScan& out) {
  const PageRead read = reader.read(entry, kMaxGraphPageBytes);
  const std::string_view text = reader.text();
  out.placeholder = read.placeholder;
  if (read.outcome == PageReadOutcome::kFailed) return;
  out.kept = true;
  GraphNode& node = out.node;
  node.id = lossy_text(entry.rel_path());
  std::replace(node.id.begin(), node.id.end(), '\\', '/');
  static constexpr std::string_view kKeys[] = {"title", "area", "type", "confidence", "created", "updated", "tags"};
  std::optional<std::string> values[std::size(kKeys)];
  extract_simple_props(text, kKeys, values);
  const auto value = [&](std::size_t k) { return values[k] ? std::move(*values[k]) : std::string(); };
  node.title = values[0] ? std::move(*values[0]) : file_stem_text(entry.name());
  node.area = value(1);
  node.node_type = value(2);
  node.confidence = value(3);
  node.created = value(4);
  node.updated = value(5);
  if (values[6] && !values[6]->empty()) node.tags = extract_tags_list(*values[6]);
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

  // The index and group keys, ready for the single-threaded work.
  out.lowered_path = node.id;
  ascii_lower_in_place(out.lowered_path);
  const std::string_view full = out.lowered_path;
  std::string_view key = full;
  while (key.ends_with(".md")) key.remove_suffix(3);
  for (std::size_t start = 0;;) {
    out.path_keys.push_back(hashed(key.substr(start)));
    const std::size_t slash = key.find('/', start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  const std::size_t name_start = full.rfind('/') + 1;  // 0 without a folder
  const std::string_view name = full.substr(name_start);
  const std::size_t dot = name.rfind('.');
  out.stem_key = hashed(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
  out.family = normalize_title_family(node.title);
  out.lowered_area = node.area;
  ascii_lower_in_place(out.lowered_area);
  for (const std::string& tag : node.tags) {
    out.lowered_tags.append(tag);
    out.tag_ends.push_back(static_cast<std::uint32_t>(out.lowered_tags.size()));
  }
  ascii_lower_in_place(out.lowered_tags);
  std::size_t tag_begin = 0;
  for (const std::uint32_t tag_end : out.tag_ends) {
    const std::string_view tag = std::string_view(out.lowered_tags).substr(tag_begin, tag_end - tag_begin);
    out.group_keys.emplace_back(kTag, hashed(tag));
    tag_begin = tag_end;
  }
  if (out.family.size() >= 4) out.group_keys.emplace_back(kTitle, hashed(out.family));
  if (!node.folder.empty()) out.group_keys.emplace_back(kFolder, hashed(node.folder));
  if (!out.lowered_area.empty()) out.group_keys.emplace_back(kArea, hashed(out.lowered_area));
  out.hub = is_hub_stem(node.id);
}

// The weight and window of each kinship relation, by Relation value.
struct GroupRule {
  std::uint32_t weight;
  std::size_t window;
};
constexpr GroupRule kGroupRules[] = {{1, 1} /* area */, {2, 2} /* folder */, {3, 4} /* title */, {3, 3} /* tag */};

// One hash shard of the kinship groups: each group's members in walk order, and the edge
// contributions made from them.
struct GroupShard {
  boost::unordered_flat_map<HashedKey, std::vector<std::uint32_t>, HashedKeyHash> groups[std::size(kGroupRules)];
  GroupContributions edges;
};

// Resolves every page's links in place: each page's key ends are replaced by the nodes its links
// lead to (never itself).
void resolve_links(const std::vector<PageScan*>& kept, ScanThreads threads) {
  const std::size_t n = kept.size();
  const auto page = [&](std::uint32_t i) -> PageScan& { return *kept[i]; };

  // Link indexes, keyed by views into each page's lower-cased path; the first page in walk order
  // wins a key. Same-named pages are chained in walk order through next_same_name.
  struct SameName {
    std::uint32_t first, last, count = 1;
    std::uint32_t family = UINT32_MAX;  // index into `families` for a large set of same-named pages
  };
  struct IndexShard {
    boost::unordered_flat_map<HashedKey, std::uint32_t, HashedKeyHash> paths;
    boost::unordered_flat_map<HashedKey, SameName, HashedKeyHash> names;
  };
  std::vector<IndexShard> index(kIndexShards);
  std::vector<std::uint32_t> next_same_name(n, UINT32_MAX);
  parallel_for(kIndexShards, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t s = begin; s < end; ++s) {
      IndexShard& shard = index[s];
      shard.paths.reserve(n * 3 / kIndexShards);
      shard.names.reserve(n / kIndexShards);
      for (std::uint32_t i = 0; i < n; ++i) {
        const PageScan& scan = page(i);
        for (const HashedKey& key : scan.path_keys) {
          if (shard_of(key) == s) shard.paths.try_emplace(key, i);
        }
        if (shard_of(scan.stem_key) != s) continue;
        auto [it, inserted] = shard.names.try_emplace(scan.stem_key, SameName{i, i});
        if (!inserted) {
          next_same_name[it->second.last] = i;  // `last` is a page of this shard's names only
          it->second.last = i;
          ++it->second.count;
        }
      }
    }
  });
  // A link by name resolves to the first same-named page (walk order) whose path starts with the
  // linking page's folder. Paths starting with a text are one run of the same-named pages sorted by
  // path, so for a large set that is two binary searches and a range minimum over a sparse table
  // of walk indexes, instead of a walk through every same-named page for every link.
  struct NameFamily {
    std::vector<std::uint32_t> by_path;              // same-named pages sorted by path
    std::vector<std::vector<std::uint32_t>> minimum;  // minimum[k][j]: least of by_path[j, j + 2^k)
  };
  constexpr std::uint32_t kLinearFamily = 16;
  std::vector<NameFamily> families;
  for (IndexShard& shard : index) {
    for (auto& [stem, same] : shard.names) {
      if (same.count <= kLinearFamily) continue;
      same.family = static_cast<std::uint32_t>(families.size());
      NameFamily& family = families.emplace_back();
      for (std::uint32_t c = same.first; c != UINT32_MAX; c = next_same_name[c]) family.by_path.push_back(c);
      std::sort(family.by_path.begin(), family.by_path.end(),
                [&](std::uint32_t a, std::uint32_t b) { return page(a).node.id < page(b).node.id; });
      family.minimum.push_back(family.by_path);
      for (std::size_t width = 1; width * 2 <= family.by_path.size(); width *= 2) {
        const std::vector<std::uint32_t>& below = family.minimum.back();
        std::vector<std::uint32_t> level(below.size() - width);
        for (std::size_t j = 0; j < level.size(); ++j) level[j] = std::min(below[j], below[j + width]);
        family.minimum.push_back(std::move(level));
      }
    }
  }
  const auto first_in_folder = [&](const SameName& same, const std::string& folder) {
    if (same.family == UINT32_MAX) {
      for (std::uint32_t c = same.first; c != UINT32_MAX; c = next_same_name[c]) {
        if (page(c).node.id.starts_with(folder)) return c;
      }
      return same.first;
    }
    const NameFamily& family = families[same.family];
    const auto begin = std::lower_bound(family.by_path.begin(), family.by_path.end(), folder,
                                        [&](std::uint32_t c, const std::string& f) { return page(c).node.id < f; });
    const auto end = std::partition_point(begin, family.by_path.end(),
                                          [&](std::uint32_t c) { return page(c).node.id.starts_with(folder); });
    if (begin == end) return same.first;
    const std::size_t lo = static_cast<std::size_t>(begin - family.by_path.begin());
    const std::size_t width = static_cast<std::size_t>(end - begin);
    const std::size_t level = static_cast<std::size_t>(std::bit_width(width) - 1);
    const std::vector<std::uint32_t>& row = family.minimum[level];
    return std::min(row[lo], row[lo + width - (std::size_t{1} << level)]);
  };

  // Link resolution reads the indexes only, so it runs on the workers; each page's targets take
  // the place of its key ends.
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      PageScan& scan = page(static_cast<std::uint32_t>(i));
      const std::string& folder = scan.node.folder;
      std::size_t resolved = 0;
      std::size_t key_begin = 0;
      for (std::size_t k = 0; k < scan.key_ends.size(); ++k) {
        const std::uint32_t key_end = scan.key_ends[k];
        const HashedKey key = hashed(std::string_view(scan.link_keys.data() + key_begin, key_end - key_begin));
        key_begin = key_end;
        const IndexShard& shard = index[shard_of(key)];
        std::uint32_t target = UINT32_MAX;
        if (const auto hit = shard.paths.find(key); hit != shard.paths.end()) {
          target = hit->second;
        } else if (const auto named = shard.names.find(key); named != shard.names.end()) {
          target = folder.empty() ? named->second.first : first_in_folder(named->second, folder);
        }
        if (target != UINT32_MAX && target != i) scan.key_ends[resolved++] = target;  // never to itself
      }
      scan.key_ends.resize(resolved);
    }
  });
}

// The kinship edge contributions of every group, by shard.
std::vector<GroupShard> kinship_edges(const std::vector<PageScan*>& kept, ScanThreads threads) {
  const std::size_t n = kept.size();
  const auto page = [&](std::uint32_t i) -> PageScan& { return *kept[i]; };

  // Kinship groups. Members are ordered by path bytes through one rank per page.
  std::vector<std::uint32_t> by_path(n);
  for (std::uint32_t i = 0; i < n; ++i) by_path[i] = i;
  std::vector<std::string_view> ids(n);  // beside each other, one step closer than through the scans
  for (std::uint32_t i = 0; i < n; ++i) ids[i] = page(i).node.id;
  parallel_stable_sort(by_path, threads, [&](std::uint32_t a, std::uint32_t b) { return ids[a] < ids[b]; });
  std::vector<std::uint32_t> rank(n);
  for (std::uint32_t r = 0; r < n; ++r) rank[by_path[r]] = r;
  std::vector<bool> hub(n);
  for (std::uint32_t i = 0; i < n; ++i) hub[i] = page(i).hub;

  // The groups are split by key hash into shards like the link indexes: each shard gathers its
  // groups' members in walk order and makes their edges, the shards at once.
  std::vector<GroupShard> group_shards(kIndexShards);
  parallel_for(kIndexShards, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t s = begin; s < end; ++s) {
      GroupShard& shard = group_shards[s];
      for (std::uint32_t i = 0; i < n; ++i) {
        for (const auto& [relation, key] : page(i).group_keys) {
          if (shard_of(key) == s) shard.groups[relation][key].push_back(i);
        }
      }
      std::size_t bound = 0;  // at most a window's worth per member plus the hub's edges
      for (const auto& groups : shard.groups) {
        for (const auto& [key, members] : groups) bound += members.size() * 4 + kMaxHubEdges;
      }
      shard.edges.reserve(bound);
      for (std::size_t relation = 0; relation < std::size(kGroupRules); ++relation) {
        const GroupRule rule = kGroupRules[relation];
        for (auto& [key, members] : shard.groups[relation]) {
          add_group_edges(shard.edges, members, rank, hub, static_cast<Relation>(relation), rule.weight, rule.window);
        }
      }
    }
  });
  return group_shards;
}

// The edge records of the wikilinks and kinship contributions, with each node's degree.
void write_edge_records(const std::vector<PageScan*>& kept, std::vector<GroupShard>& group_shards, ScanThreads threads,
                        GraphEdgeList& edges, std::vector<std::uint64_t>& degree) {
  const std::size_t n = kept.size();
  const auto page = [&](std::uint32_t i) -> PageScan& { return *kept[i]; };

  // Edge records: every contribution goes to the bucket of its first node; each bucket is then
  // sorted by second node and its runs merged into one record per pair, bucket by bucket on the
  // workers. Far cheaper than one hash table probe per contribution on a large vault, whose table
  // would not fit any cache. Weights add up and the strongest relation wins whatever the order a
  // bucket was filled in, so the shards fill theirs at once.
  std::vector<std::size_t> bucket_start(n + 1, 0);
  {
    std::vector<std::uint32_t> group_counts(n, 0);
    parallel_for(group_shards.size(), threads, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t s = begin; s < end; ++s) {
        for (const GroupContribution& g : group_shards[s].edges) {
          std::atomic_ref(group_counts[g.first]).fetch_add(1, std::memory_order_relaxed);
        }
      }
    });
    for (std::uint32_t i = 0; i < n; ++i) {
      bucket_start[i + 1] = bucket_start[i] + page(i).key_ends.size() + group_counts[i];
    }
  }
  // Left unwritten here: first touched by the workers that fill it.
  std::vector<Contribution, DefaultInitAllocator<Contribution, LargeBlockAllocator<Contribution>>> contributions;
  contributions.resize(bucket_start[n]);
  std::vector<std::size_t> cursor(n);  // the next free place of each bucket, once the links are in
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      std::size_t at = bucket_start[i];
      for (const std::uint32_t target : page(static_cast<std::uint32_t>(i)).key_ends) {
        contributions[at++] = {target, kWikilinkWeight, kWikilink};
      }
      cursor[i] = at;
    }
  });
  parallel_for(group_shards.size(), threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t s = begin; s < end; ++s) {
      for (const GroupContribution& g : group_shards[s].edges) {
        contributions[std::atomic_ref(cursor[g.first]).fetch_add(1, std::memory_order_relaxed)] = g.contribution;
      }
      GroupContributions().swap(group_shards[s].edges);
    }
  });

  std::vector<std::size_t> merged(n, 0);  // records left at the front of each bucket
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      Contribution* first = contributions.data() + bucket_start[i];
      Contribution* last = contributions.data() + bucket_start[i + 1];
      std::sort(first, last, [](const Contribution& a, const Contribution& b) { return a.second < b.second; });
      Contribution* out = first;
      for (Contribution* c = first; c != last; ++c) {
        if (out != first && (out - 1)->second == c->second) {
          (out - 1)->weight += c->weight;
          (out - 1)->relation = std::max((out - 1)->relation, c->relation);
        } else {
          *out++ = *c;
        }
      }
      merged[i] = static_cast<std::size_t>(out - first);
    }
  });

  // The records, bucket after bucket, each written by the worker that takes its bucket.
  std::vector<std::size_t> record_start(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) record_start[i + 1] = record_start[i] + merged[i];
  edges.resize(record_start[n]);
  // Each worker counts the records ending at each node on its own (a popular page is the second
  // node of records in every bucket), then the counts are added up per node.
  std::vector<std::vector<std::uint32_t>> ending(resolve_thread_count(threads));
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned worker) {
    std::vector<std::uint32_t>& mine = ending[worker];
    if (mine.empty()) mine.assign(n, 0);
    for (std::size_t i = begin; i < end; ++i) {
      const Contribution* records = contributions.data() + bucket_start[i];
      GraphEdge* out = edges.data() + record_start[i];
      for (std::size_t k = 0; k < merged[i]; ++k) {
        ++mine[records[k].second];
        out[k] = GraphEdge{static_cast<std::uint32_t>(i), records[k].second, records[k].weight,
                           kRelationText[records[k].relation]};
      }
    }
  });
  degree.resize(n);
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      std::uint64_t connections = merged[i];
      for (const std::vector<std::uint32_t>& counts : ending) connections += counts.empty() ? 0 : counts[i];
      degree[i] = connections;
    }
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
  // Each thread keeps the scans of its pages (a deque never moves them); only a pointer per entry
  // is shared, as an array of whole scans would be written through once more on this thread.
  struct ScanWorker {
    explicit ScanWorker(const std::filesystem::path& vault) : reader(vault) {}
    PageReader reader;
    std::deque<PageScan> scans;
    std::uint64_t placeholders = 0;
  };
  PerWorker<ScanWorker> workers(threads, vault);
  const auto scanned = scan_vault<PageScan*>(vault, graph_walk_rules(), threads,
                                             [&](const WalkEntry& entry, unsigned worker) -> PageScan* {
                                               ScanWorker& w = workers[worker];
                                               PageScan& scan = w.scans.emplace_back();
                                               scan_page(w.reader, entry, scan);
                                               if (scan.placeholder) ++w.placeholders;
                                               if (scan.kept) return &scan;
                                               w.scans.pop_back();
                                               return nullptr;
                                             });

  GraphData graph;
  for (unsigned w = 0; w < resolve_thread_count(threads); ++w) graph.cloud_only_pages += workers[w].placeholders;
  std::vector<PageScan*> kept;  // the scan of each node, in walk order
  kept.reserve(scanned.results.size());
  for (PageScan* scan : scanned.results) {
    if (scan != nullptr) kept.push_back(scan);
  }
  const std::size_t n = kept.size();
  const auto page = [&](std::uint32_t i) -> PageScan& { return *kept[i]; };

  resolve_links(kept, threads);
  std::vector<GroupShard> group_shards = kinship_edges(kept, threads);
  std::vector<std::uint64_t> degree;
  write_edge_records(kept, group_shards, threads, graph.edges, degree);

  graph.nodes.resize(n);
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      GraphNode& node = graph.nodes[i];
      node = std::move(page(static_cast<std::uint32_t>(i)).node);
      node.connections = degree[i];
    }
  });
  // The scans are freed on the threads rather than one by one here.
  parallel_for(resolve_thread_count(threads), threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t w = begin; w < end; ++w) std::deque<PageScan>().swap(workers[static_cast<unsigned>(w)].scans);
  });
  std::fprintf(stderr, "[noteloom] graph: %zu nodes, %zu edges\n", graph.nodes.size(), graph.edges.size());
  return graph;
}

}  // namespace noteloom::vault

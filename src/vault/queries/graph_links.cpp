#include "vault/queries/graph_links.h"

#include <algorithm>
#include <bit>

#include <boost/unordered/unordered_flat_map.hpp>

namespace noteloom::vault::graph_build {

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

}  // namespace noteloom::vault::graph_build

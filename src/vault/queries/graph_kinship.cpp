#include "vault/queries/graph_kinship.h"

#include <algorithm>

#include "vault/queries/parallel_sort.h"

namespace noteloom::vault::graph_build {
namespace {

constexpr std::size_t kMaxHubEdges = 40;

// One kinship group: members sorted by path (rank), duplicates removed, then the hub and the window.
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
}  // namespace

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

}  // namespace noteloom::vault::graph_build

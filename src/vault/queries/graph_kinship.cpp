#include "vault/queries/graph_kinship.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>

#include <boost/unordered/unordered_flat_map.hpp>

#include "vault/queries/parallel_sort.h"

namespace noteloom::vault::graph_build {
namespace {

constexpr std::size_t kMaxHubEdges = 40;

// Groups differ in size far more than link keys do, so they are cut into more shards.
constexpr unsigned kGroupShardBits = 6;
constexpr std::size_t kGroupShards = std::size_t{1} << kGroupShardBits;

// A page's membership of one group.
struct Membership {
  HashedKey key;
  std::uint32_t page;
  Relation relation;
};

// One kinship group, its members in path order (a page twice in a row when it has a tag twice):
// duplicates removed, then the hub and the window.
void add_group_edges(GroupContributions& edges, std::span<std::uint32_t> group,
                     const std::vector<std::uint8_t>& hub, Relation relation, std::uint32_t weight,
                     std::size_t window) {
  if (group.size() < 2) return;
  const std::span<std::uint32_t> members =
      group.first(static_cast<std::size_t>(std::unique(group.begin(), group.end()) - group.begin()));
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

std::vector<GroupShard> kinship_edges(const std::vector<PageScan*>& kept, ScanThreads threads,
                                      std::vector<std::uint32_t>& bucket_sizes) {
  const std::size_t n = kept.size();
  const auto page = [&](std::uint32_t i) -> PageScan& { return *kept[i]; };

  // Kinship groups. Their members are taken in path order (by bytes).
  std::vector<std::uint32_t> by_path(n);
  std::vector<std::string_view> ids(n);  // beside each other, one step closer than through the scans
  std::vector<std::uint8_t> hub(n);
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      const PageScan& scan = page(static_cast<std::uint32_t>(i));
      by_path[i] = static_cast<std::uint32_t>(i);
      ids[i] = scan.node->id;
      hub[i] = scan.hub;
    }
  });
  parallel_stable_sort(by_path, threads, [&](std::uint32_t a, std::uint32_t b) { return ids[a] < ids[b]; });

  // The groups are split by key hash into shards like the link indexes, their memberships gathered
  // in path order, which gives every group its members already sorted; then the shards make their
  // groups and edges at once.
  ShardedLists<Membership, kGroupShards> memberships(
      n, 1024, threads, [&](std::size_t at, std::array<std::vector<Membership>, kGroupShards>& lists) {
        // Pages in path order lie anywhere: each scan is fetched, then its keys, some pages ahead.
        if (at + 16 < n) __builtin_prefetch(kept[by_path[at + 16]]);
        if (at + 8 < n) __builtin_prefetch(page(by_path[at + 8]).group_keys.data());
        const std::uint32_t i = by_path[at];
        for (const auto& [relation, key] : page(i).group_keys) {
          lists[shard_of(key, kGroupShardBits)].push_back({key, i, relation});
        }
      });
  // Shards differ in size (an area or a common tag is a large group), so the largest are taken
  // first, and the others fill in around them.
  std::array<std::size_t, kGroupShards> largest_first;
  std::array<std::size_t, kGroupShards> sizes;
  for (std::size_t s = 0; s < kGroupShards; ++s) {
    largest_first[s] = s;
    sizes[s] = memberships.size(s);
  }
  std::stable_sort(largest_first.begin(), largest_first.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::vector<GroupShard> group_shards(kGroupShards);
  parallel_for(kGroupShards, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t at = begin; at < end; ++at) {
      const std::size_t s = largest_first[at];
      // Each membership's group, numbered in order of first appearance.
      boost::unordered_flat_map<HashedKey, std::uint32_t, HashedKeyHash> numbers[std::size(kGroupRules)];
      std::vector<Relation> group_relation;
      std::vector<std::uint32_t> group_of;
      for (std::size_t run = 0; run < memberships.runs(); ++run) {
        const std::vector<Membership>& list = memberships.list(run, s);
        for (std::size_t j = 0; j < list.size(); ++j) {
          // A key's text lies with its page, seldom in cache: it is fetched some memberships ahead.
          if (j + 8 < list.size()) __builtin_prefetch(list[j + 8].key.text.data());
          const Membership& m = list[j];
          const auto [it, added] =
              numbers[m.relation].try_emplace(m.key, static_cast<std::uint32_t>(group_relation.size()));
          if (added) group_relation.push_back(m.relation);
          group_of.push_back(it->second);
        }
      }
      // The members of every group side by side, each group's in path order.
      std::vector<std::size_t> group_start(group_relation.size() + 1, 0);
      for (const std::uint32_t g : group_of) ++group_start[g + 1];
      for (std::size_t g = 0; g < group_relation.size(); ++g) group_start[g + 1] += group_start[g];
      std::vector<std::uint32_t> members(group_of.size());
      std::vector<std::size_t> cursor(group_start.begin(), group_start.end() - 1);
      std::size_t next = 0;
      for (std::size_t run = 0; run < memberships.runs(); ++run) {
        for (const Membership& m : memberships.list(run, s)) members[cursor[group_of[next++]]++] = m.page;
      }
      // At most a window's worth per member plus the hub's edges.
      GroupShard& shard = group_shards[s];
      shard.edges.reserve(members.size() * 4 + group_relation.size() * kMaxHubEdges);
      for (std::size_t g = 0; g < group_relation.size(); ++g) {
        const GroupRule rule = kGroupRules[group_relation[g]];
        add_group_edges(shard.edges,
                        std::span(members).subspan(group_start[g], group_start[g + 1] - group_start[g]), hub,
                        group_relation[g], rule.weight, rule.window);
      }
      for (const GroupContribution& edge : shard.edges) {
        std::atomic_ref(bucket_sizes[edge.first]).fetch_add(1, std::memory_order_relaxed);
      }
    }
  });
  return group_shards;
}

}  // namespace noteloom::vault::graph_build

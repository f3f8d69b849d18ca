// What the link graph reads of each page: its node and the keys under which the later phases
// find it (link indexes, kinship groups), computed on the scan threads so that the phases after
// the walk only compare and count.
//
// Internal to the link graph (link_graph.h).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/queries/page_text_reader.h"
#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault::graph_build {

// Relations by priority: a record keeps the strongest relation that contributed to it.
enum Relation : std::uint8_t { kArea = 0, kFolder = 1, kTitle = 2, kTag = 3, kWikilink = 4 };

// A link index key with its hash, computed once on the scan threads.
struct HashedKey {
  std::string_view text;
  std::size_t hash = 0;
  bool operator==(const HashedKey& other) const { return text == other.text; }
};
struct HashedKeyHash {
  std::size_t operator()(const HashedKey& key) const { return key.hash; }
};
// Keys are short (paths, names, tags): they are hashed eight bytes a step, then mixed so that every
// bit of the hash depends on every byte, as the index takes its low bits for slots and its high
// bits for shards.
inline std::size_t key_hash(std::string_view text) {
  constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = text.size() * kOdd;
  const char* p = text.data();
  std::size_t left = text.size();
  for (; left >= 8; p += 8, left -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (std::rotl(h, 23) ^ word) * kOdd;
  }
  if (left > 0) {  // the last one to seven bytes, read as two overlapping pieces (the length is in h)
    std::uint64_t word;
    if (left >= 4) {
      std::uint32_t first, last;
      std::memcpy(&first, p, 4);
      std::memcpy(&last, p + left - 4, 4);
      word = first | (std::uint64_t{last} << 32);
    } else {
      const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
      word = byte(0) | (byte(left / 2) << 8) | (byte(left - 1) << 16);
    }
    h = (std::rotl(h, 23) ^ word) * kOdd;
  }
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return static_cast<std::size_t>(h);
}
inline HashedKey hashed(std::string_view text) { return {text, key_hash(text)}; }

// The link indexes are split by key hash into shards built at once, one thread per shard, each
// taking its keys in walk order so that the first page still wins a key.
constexpr unsigned kIndexShardBits = 4;
constexpr std::size_t kIndexShards = std::size_t{1} << kIndexShardBits;
// The shard of `key` among 2^bits.
inline std::size_t shard_of(const HashedKey& key, unsigned bits = kIndexShardBits) {
  return static_cast<std::size_t>((key.hash * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Entries gathered by shard, each shard's in the order of the positions that added them (pages in
// walk or path order). Consecutive runs of positions are gathered at once, each run into lists of
// its own; a shard's entries are then its list of every run, run after run. So each shard's
// builder reads its own entries only, in order, rather than every page.
template <typename Entry, std::size_t kShards>
class ShardedLists {
 public:
  // Calls add(position, lists) for every position in [0, n); `add` pushes each entry of the
  // position onto lists[its shard].
  template <typename Add>
  ShardedLists(std::size_t n, std::size_t positions_per_run, ScanThreads threads, Add&& add)
      : runs_(run_count(n, positions_per_run, threads)) {
    const std::size_t runs = runs_.size();
    parallel_for(runs, threads, [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t r = begin; r < end; ++r) {
        for (std::size_t at = n * r / runs; at < n * (r + 1) / runs; ++at) add(at, runs_[r]);
      }
    });
  }

  std::size_t runs() const { return runs_.size(); }
  // The entries of shard `shard` that run `run` added, in position order.
  const std::vector<Entry>& list(std::size_t run, std::size_t shard) const { return runs_[run][shard]; }
  std::size_t size(std::size_t shard) const {
    std::size_t total = 0;
    for (const auto& lists : runs_) total += lists[shard].size();
    return total;
  }
  // Frees every list.
  void clear() { runs_ = {}; }

 private:
  // About one run per `positions_per_run` positions, rounded up to a multiple of the thread count
  // so that every thread gathers as many.
  static std::size_t run_count(std::size_t n, std::size_t positions_per_run, ScanThreads threads) {
    const std::size_t count = resolve_thread_count(threads);
    const std::size_t runs = std::clamp<std::size_t>(n / positions_per_run, 1, 1024);
    return std::max<std::size_t>(1, std::min(n, (runs + count - 1) / count * count));
  }

  std::vector<std::array<std::vector<Entry>, kShards>> runs_;
};

// What one page contributes, computed on the worker threads.
struct PageScan {
  bool kept = false;
  bool placeholder = false;
  GraphNode* node = nullptr;  // in the store of the scan worker that read the page
  // Every key text of the page back to back, in one allocation: the path, area and tags
  // ASCII-lower-cased, the title family (normalize_title_family(node->title)), the header's title
  // trimmed and ASCII-lower-cased, then from links_begin on the body's link keys, ASCII-lower-cased.
  std::string key_texts;
  std::uint32_t links_begin = 0;
  // The end offset in key_texts of each link key; once links are resolved, the target node of
  // each link that resolved.
  // WARNING: resolve_links writes the targets over the key ends in place; see the conditions there.
  std::vector<std::uint32_t> key_ends;
  // Views into key_texts: the path without ".md" and each of its tails after a "/" (the keys a
  // link by path may use), the file's stem (the key of a link by name), and the header's title
  // (the key of a link by title; empty when the header gives none).
  std::vector<HashedKey> path_keys;
  HashedKey stem_key;
  HashedKey title_key;
  // The kinship groups the page belongs to, keyed by views into key_texts (a folder by a view
  // into node->folder).
  std::vector<std::pair<Relation, HashedKey>> group_keys;
  bool hub = false;  // an overview, readme, schema or index page
  // The node's JSON text either side of its connection count (append_node_head and _tail), when
  // the graph is written as text: written by the thread that made the node, while it is in cache.
  std::string_view node_head;
  std::string_view node_tail;
  std::string_view quoted_id;  // the node's id as JSON text, likewise
};

// The pages the graph shows: ".md" files outside hidden folders, "_assets", "_meta", ".trash" and
// "outputs/briefings".
WalkRules graph_walk_rules();

// What one scan thread reuses from page to page: a page's link keys are gathered here, then copied
// into its scan's key texts at their final size, rather than grown there one key at a time.
// WARNING: it still holds the last page's keys: scan_page empties it before each page, and nothing
// may keep a view into it past the page.
struct ScanScratch {
  std::string link_keys;
  std::vector<std::uint32_t> key_ends;
};

// Reads the page of `entry` into `out` and *out.node; out.kept stays false for a page that cannot
// be read.
void scan_page(PageReader& reader, ScanScratch& scratch, const WalkEntry& entry, PageScan& out);

}  // namespace noteloom::vault::graph_build

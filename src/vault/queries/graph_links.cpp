#include "vault/queries/graph_links.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "lib/default_init_allocator.h"
#include "lib/large_blocks.h"

namespace noteloom::vault::graph_build {
namespace {

constexpr std::uint32_t kNone = UINT32_MAX;

// One key of the link index: the page a link by this path leads to (the first in walk order to
// have it), the pages named so, as an entry of its shard's same-name list, and the first page
// titled so.
struct IndexSlot {
  const char* text;  // null: an empty slot
  std::size_t hash;
  std::uint32_t size;
  std::uint32_t path_target;
  std::uint32_t name;
  std::uint32_t title_target;
};

// Same-named pages, chained in walk order through next_same_name.
struct SameName {
  std::uint32_t first, last, count = 1;
  std::uint32_t family = kNone;  // index into `families` for a large set of same-named pages
};

// One hash shard of the link index: an open-addressed table probed linearly from a key's hash.
struct IndexShard {
  IndexSlot* slots = nullptr;
  std::size_t mask = 0;
  std::vector<SameName> names;

  std::size_t home(std::size_t hash) const { return hash & mask; }
  static bool holds(const IndexSlot& slot, const HashedKey& key) {
    return slot.hash == key.hash && slot.size == key.text.size() &&
           std::memcmp(slot.text, key.text.data(), key.text.size()) == 0;
  }
  IndexSlot& find_or_add(const HashedKey& key) {
    for (std::size_t at = home(key.hash);; at = (at + 1) & mask) {
      IndexSlot& slot = slots[at];
      if (slot.text == nullptr) {
        slot = {key.text.data(), key.hash, static_cast<std::uint32_t>(key.text.size()), kNone, kNone, kNone};
        return slot;
      }
      if (holds(slot, key)) return slot;
    }
  }
  // The key's slot from `at` on, or null.
  const IndexSlot* find_from(std::size_t at, const HashedKey& key) const {
    for (;; at = (at + 1) & mask) {
      const IndexSlot& slot = slots[at];
      if (slot.text == nullptr) return nullptr;
      if (holds(slot, key)) return &slot;
    }
  }
};

// A key a page adds to the index, and what it names the page by.
enum class KeyKind : std::uint8_t { kPath, kStem, kTitle };
struct IndexEntry {
  HashedKey key;
  std::uint32_t page;
  KeyKind kind;
};

}  // namespace

std::vector<std::uint32_t> resolve_links(const std::vector<PageScan*>& kept, ScanThreads threads) {
  const std::size_t n = kept.size();
  const auto page = [&](std::uint32_t i) -> PageScan& { return *kept[i]; };

  // The keys of the pages by shard, in walk order.
  ShardedLists<IndexEntry, kIndexShards> keys(
      n, 256, threads, [&](std::size_t i, std::array<std::vector<IndexEntry>, kIndexShards>& lists) {
        // Scans lie with the threads that made them: each is fetched, then its keys, a few ahead.
        if (i + 16 < n) __builtin_prefetch(kept[i + 16]);
        if (i + 8 < n) __builtin_prefetch(page(static_cast<std::uint32_t>(i + 8)).path_keys.data());
        const PageScan& scan = page(static_cast<std::uint32_t>(i));
        const auto at = static_cast<std::uint32_t>(i);
        for (const HashedKey& key : scan.path_keys) lists[shard_of(key)].push_back({key, at, KeyKind::kPath});
        lists[shard_of(scan.stem_key)].push_back({scan.stem_key, at, KeyKind::kStem});
        if (!scan.title_key.text.empty()) {
          lists[shard_of(scan.title_key)].push_back({scan.title_key, at, KeyKind::kTitle});
        }
      });

  // The tables of all shards in one block, each at least half empty.
  std::array<std::size_t, kIndexShards + 1> slot_start{};
  for (std::size_t s = 0; s < kIndexShards; ++s) {
    slot_start[s + 1] = slot_start[s] + std::bit_ceil(keys.size(s) * 2 + 2);
  }
  std::vector<IndexSlot, DefaultInitAllocator<IndexSlot, LargeBlockAllocator<IndexSlot>>> slots(slot_start.back());
  std::vector<IndexShard> index(kIndexShards);
  std::vector<std::uint32_t> next_same_name(n, kNone);
  parallel_for(kIndexShards, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t s = begin; s < end; ++s) {
      IndexShard& shard = index[s];
      shard.slots = slots.data() + slot_start[s];
      shard.mask = slot_start[s + 1] - slot_start[s] - 1;
      for (std::size_t at = 0; at <= shard.mask; ++at) shard.slots[at].text = nullptr;
      for (std::size_t run = 0; run < keys.runs(); ++run) {
        const std::vector<IndexEntry>& list = keys.list(run, s);
        for (std::size_t j = 0; j < list.size(); ++j) {
          // The slot and the key's text are fetched some keys ahead: neither is likely in cache.
          if (j + 8 < list.size()) {
            __builtin_prefetch(list[j + 8].key.text.data());
            __builtin_prefetch(shard.slots + shard.home(list[j + 8].key.hash));
          }
          const IndexEntry& entry = list[j];
          IndexSlot& slot = shard.find_or_add(entry.key);
          if (entry.kind == KeyKind::kPath) {
            if (slot.path_target == kNone) slot.path_target = entry.page;
          } else if (entry.kind == KeyKind::kTitle) {
            if (slot.title_target == kNone) slot.title_target = entry.page;
          } else if (slot.name == kNone) {
            slot.name = static_cast<std::uint32_t>(shard.names.size());
            shard.names.push_back({entry.page, entry.page});
          } else {
            SameName& same = shard.names[slot.name];
            next_same_name[same.last] = entry.page;  // `last` is a page of this shard's names only
            same.last = entry.page;
            ++same.count;
          }
        }
      }
    }
  });
  keys.clear();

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
    for (SameName& same : shard.names) {
      if (same.count <= kLinearFamily) continue;
      same.family = static_cast<std::uint32_t>(families.size());
      NameFamily& family = families.emplace_back();
      for (std::uint32_t c = same.first; c != kNone; c = next_same_name[c]) family.by_path.push_back(c);
      std::sort(family.by_path.begin(), family.by_path.end(),
                [&](std::uint32_t a, std::uint32_t b) { return page(a).node->id < page(b).node->id; });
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
    if (same.count == 1) return same.first;
    if (same.family == kNone) {
      for (std::uint32_t c = same.first; c != kNone; c = next_same_name[c]) {
        if (page(c).node->id.starts_with(folder)) return c;
      }
      return same.first;
    }
    const NameFamily& family = families[same.family];
    const auto begin = std::lower_bound(family.by_path.begin(), family.by_path.end(), folder,
                                        [&](std::uint32_t c, const std::string& f) { return page(c).node->id < f; });
    const auto end = std::partition_point(begin, family.by_path.end(),
                                          [&](std::uint32_t c) { return page(c).node->id.starts_with(folder); });
    if (begin == end) return same.first;
    const std::size_t lo = static_cast<std::size_t>(begin - family.by_path.begin());
    const std::size_t width = static_cast<std::size_t>(end - begin);
    const std::size_t level = static_cast<std::size_t>(std::bit_width(width) - 1);
    const std::vector<std::uint32_t>& row = family.minimum[level];
    return std::min(row[lo], row[lo + width - (std::size_t{1} << level)]);
  };

  std::vector<std::uint32_t> links(n, 0);  // a page without link keys stays at 0
  // Link resolution reads the index only, so it runs on the workers; each page's targets take the
  // place of its key ends. The index is far larger than the caches, so every link goes through
  // three steps some links apart: its slot is fetched ahead, then the key text of the slot its hash
  // finds, then the key is compared and the link resolved. The steps' waits for memory overlap.
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    struct Pending {
      std::uint32_t page;
      const IndexShard* shard;
      HashedKey key;
      std::size_t at;  // the slot the probe goes on from
    };
    constexpr std::size_t kDistance = 16;  // links between two steps
    constexpr std::size_t kRing = 4 * kDistance;  // more than the links in flight, 2 * kDistance
    Pending ring[kRing];
    std::size_t issued = 0, located = 0, done = 0;
    std::uint32_t out_page = kNone;  // the page whose targets are being written
    std::size_t resolved = 0;

    const auto locate = [&](Pending& p) {  // step two: find the first slot of the same hash
      const IndexSlot* slots = p.shard->slots;
      while (slots[p.at].text != nullptr && slots[p.at].hash != p.key.hash) p.at = (p.at + 1) & p.shard->mask;
      if (slots[p.at].text != nullptr) __builtin_prefetch(slots[p.at].text);
    };
    const auto finish_page = [&](std::uint32_t i, std::size_t count) {
      page(i).key_ends.resize(count);
      links[i] = static_cast<std::uint32_t>(count);
    };
    const auto finish = [&](const Pending& p) {  // step three: compare and resolve
      if (p.page != out_page) {
        if (out_page != kNone) finish_page(out_page, resolved);
        out_page = p.page;
        resolved = 0;
      }
      std::uint32_t target = kNone;
      if (const IndexSlot* slot = p.shard->find_from(p.at, p.key)) {
        if (slot->path_target != kNone) {
          target = slot->path_target;
        } else if (slot->name != kNone) {
          const SameName& same = p.shard->names[slot->name];
          const std::string& folder = page(p.page).node->folder;
          target = folder.empty() ? same.first : first_in_folder(same, folder);
        } else {
          target = slot->title_target;
        }
      }
      // A key is read when it is issued, before its place is written over here.
      if (target != kNone && target != p.page) page(p.page).key_ends[resolved++] = target;  // never to itself
    };

    for (std::size_t i = begin; i < end; ++i) {
      if (i + 2 < n) __builtin_prefetch(kept[i + 2]);
      if (i + 1 < n) {
        const PageScan& next = page(static_cast<std::uint32_t>(i + 1));
        __builtin_prefetch(next.key_texts.data() + next.links_begin);
        __builtin_prefetch(next.key_ends.data());
      }
      const PageScan& scan = page(static_cast<std::uint32_t>(i));
      std::size_t key_begin = scan.links_begin;
      for (const std::uint32_t key_end : scan.key_ends) {
        Pending& p = ring[issued % kRing];
        p.page = static_cast<std::uint32_t>(i);
        p.key = hashed(std::string_view(scan.key_texts.data() + key_begin, key_end - key_begin));
        key_begin = key_end;
        p.shard = &index[shard_of(p.key)];
        p.at = p.shard->home(p.key.hash);
        __builtin_prefetch(p.shard->slots + p.at);
        ++issued;
        if (issued - located > kDistance) locate(ring[located++ % kRing]);
        if (located - done > kDistance) finish(ring[done++ % kRing]);
      }
    }
    while (located < issued) {
      locate(ring[located++ % kRing]);
      if (located - done > kDistance) finish(ring[done++ % kRing]);
    }
    while (done < issued) finish(ring[done++ % kRing]);
    if (out_page != kNone) finish_page(out_page, resolved);
  });
  return links;
}

}  // namespace noteloom::vault::graph_build

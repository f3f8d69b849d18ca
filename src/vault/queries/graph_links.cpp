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

using KeyLists = ShardedLists<IndexEntry, kIndexShards>;

// The keys of the pages `kept` by shard, in walk order.
KeyLists gather_keys(const std::vector<PageScan*>& kept, ScanThreads threads) {
  const std::size_t n = kept.size();
  return KeyLists(n, 256, threads,
                  [&](std::size_t i, std::array<std::vector<IndexEntry>, kIndexShards>& lists) {
                    // Scans lie with the threads that made them: each is fetched, then its keys, a few ahead.
                    if (i + 16 < n) __builtin_prefetch(kept[i + 16]);
                    if (i + 8 < n) __builtin_prefetch(kept[i + 8]->path_keys.data());
                    const PageScan& scan = *kept[i];
                    const auto at = static_cast<std::uint32_t>(i);
                    for (const HashedKey& key : scan.path_keys)
                      lists[shard_of(key)].push_back({key, at, KeyKind::kPath});
                    lists[shard_of(scan.stem_key)].push_back({scan.stem_key, at, KeyKind::kStem});
                    if (!scan.title_key.text.empty()) {
                      lists[shard_of(scan.title_key)].push_back({scan.title_key, at, KeyKind::kTitle});
                    }
                  });
}

// The index of every page key: one open-addressed table per shard, all in one block.
struct LinkIndex {
  std::vector<IndexSlot, DefaultInitAllocator<IndexSlot, LargeBlockAllocator<IndexSlot>>> slots;
  std::vector<IndexShard> shards;
  // Per page: the next page of its name in walk order, kNone after the last.
  std::vector<std::uint32_t> next_same_name;
};

// Adds the key `entry` to `shard`: the first page to have a path or a title wins it; the pages of
// one name are chained in walk order. REQUIRES: entries come in walk order.
void add_key(IndexShard& shard, const IndexEntry& entry, std::vector<std::uint32_t>& next_same_name) {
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

// Builds the index of the keys of `pages` pages, one shard per thread at a time.
LinkIndex build_index(const KeyLists& keys, std::size_t pages, ScanThreads threads) {
  // The tables of all shards in one block, each at least half empty.
  std::array<std::size_t, kIndexShards + 1> slot_start{};
  for (std::size_t s = 0; s < kIndexShards; ++s) {
    slot_start[s + 1] = slot_start[s] + std::bit_ceil(keys.size(s) * 2 + 2);
  }
  LinkIndex index;
  index.slots.resize(slot_start.back());
  index.shards.resize(kIndexShards);
  index.next_same_name.assign(pages, kNone);
  parallel_for(kIndexShards, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t s = begin; s < end; ++s) {
      IndexShard& shard = index.shards[s];
      shard.slots = index.slots.data() + slot_start[s];
      shard.mask = slot_start[s + 1] - slot_start[s] - 1;
      // WARNING: the block is left unwritten when made (DefaultInitAllocator); a probe stops at the
      // first slot without text, so every slot must be emptied here before the first key goes in.
      for (std::size_t at = 0; at <= shard.mask; ++at) shard.slots[at].text = nullptr;
      for (std::size_t run = 0; run < keys.runs(); ++run) {
        const std::vector<IndexEntry>& list = keys.list(run, s);
        for (std::size_t j = 0; j < list.size(); ++j) {
          // The slot and the key's text are fetched some keys ahead: neither is likely in cache.
          if (j + 8 < list.size()) {
            __builtin_prefetch(list[j + 8].key.text.data());
            __builtin_prefetch(shard.slots + shard.home(list[j + 8].key.hash));
          }
          add_key(shard, list[j], index.next_same_name);
        }
      }
    }
  });
  return index;
}

// A link by name resolves to the first same-named page (walk order) whose path starts with the
// linking page's folder. Paths starting with a text are one run of the same-named pages sorted by
// path, so for a large set that is two binary searches and a range minimum over a sparse table
// of walk indexes, instead of a walk through every same-named page for every link.
class SameNameFinder {
 public:
  // Prepares every large set of same-named pages of `index` (noting it in its SameName).
  SameNameFinder(LinkIndex& index, const std::vector<PageScan*>& kept)
      : kept_(kept), next_same_name_(index.next_same_name) {
    for (IndexShard& shard : index.shards) {
      for (SameName& same : shard.names) {
        if (same.count <= kLinearFamily) continue;
        same.family = static_cast<std::uint32_t>(families_.size());
        add_family(same);
      }
    }
  }

  // The first page of `same` (walk order) whose path starts with `folder`, else the first page.
  std::uint32_t first_in_folder(const SameName& same, const std::string& folder) const {
    if (same.count == 1) return same.first;
    if (same.family == kNone) {
      for (std::uint32_t c = same.first; c != kNone; c = next_same_name_[c]) {
        if (id(c).starts_with(folder)) return c;
      }
      return same.first;
    }
    const NameFamily& family = families_[same.family];
    const auto begin = std::lower_bound(family.by_path.begin(), family.by_path.end(), folder,
                                        [&](std::uint32_t c, const std::string& f) { return id(c) < f; });
    const auto end = std::partition_point(begin, family.by_path.end(),
                                          [&](std::uint32_t c) { return id(c).starts_with(folder); });
    if (begin == end) return same.first;
    const std::size_t lo = static_cast<std::size_t>(begin - family.by_path.begin());
    const std::size_t width = static_cast<std::size_t>(end - begin);
    const std::size_t level = static_cast<std::size_t>(std::bit_width(width) - 1);
    const std::vector<std::uint32_t>& row = family.minimum[level];
    return std::min(row[lo], row[lo + width - (std::size_t{1} << level)]);
  }

 private:
  struct NameFamily {
    std::vector<std::uint32_t> by_path;               // same-named pages sorted by path
    std::vector<std::vector<std::uint32_t>> minimum;  // minimum[k][j]: least of by_path[j, j + 2^k)
  };
  // Sets of at most this many pages are walked through.
  static constexpr std::uint32_t kLinearFamily = 16;

  const std::string& id(std::uint32_t page) const { return kept_[page]->node->id; }

  void add_family(const SameName& same) {
    NameFamily& family = families_.emplace_back();
    for (std::uint32_t c = same.first; c != kNone; c = next_same_name_[c]) family.by_path.push_back(c);
    std::sort(family.by_path.begin(), family.by_path.end(),
              [&](std::uint32_t a, std::uint32_t b) { return id(a) < id(b); });
    family.minimum.push_back(family.by_path);
    for (std::size_t width = 1; width * 2 <= family.by_path.size(); width *= 2) {
      const std::vector<std::uint32_t>& below = family.minimum.back();
      std::vector<std::uint32_t> level(below.size() - width);
      for (std::size_t j = 0; j < level.size(); ++j) level[j] = std::min(below[j], below[j + width]);
      family.minimum.push_back(std::move(level));
    }
  }

  const std::vector<PageScan*>& kept_;
  const std::vector<std::uint32_t>& next_same_name_;
  std::vector<NameFamily> families_;
};

// The page a link of `page` leads to, given the key's slot (null when no page has the key): the
// page at that path, else the page of that name, else the page of that title; kNone when none.
std::uint32_t target_of(const IndexSlot* slot, const IndexShard& shard, const SameNameFinder& names,
                        const PageScan& page) {
  if (slot == nullptr) return kNone;
  if (slot->path_target != kNone) return slot->path_target;
  if (slot->name != kNone) {
    const SameName& same = shard.names[slot->name];
    const std::string& folder = page.node->folder;
    return folder.empty() ? same.first : names.first_in_folder(same, folder);
  }
  return slot->title_target;
}

// Resolves the links of the pages [begin, end) on one worker: each page's targets take the place of
// its key ends, and links[i] is set to how many page i has. The index is far larger than the
// caches, so every link goes through three steps some links apart: its slot is fetched ahead, then
// the key text of the slot its hash finds, then the key is compared and the link resolved. The
// steps' waits for memory overlap.
void resolve_range(const std::vector<PageScan*>& kept, const LinkIndex& index, const SameNameFinder& names,
                   std::size_t begin, std::size_t end, std::vector<std::uint32_t>& links) {
  const std::size_t n = kept.size();
  const auto page = [&](std::size_t i) -> PageScan& { return *kept[i]; };
  struct Pending {
    std::uint32_t page;
    const IndexShard* shard;
    HashedKey key;
    std::size_t at;  // the slot the probe goes on from
  };
  constexpr std::size_t kDistance = 16;  // links between two steps
  constexpr std::size_t kRing = 4 * kDistance;
  // WARNING: the ring's places are reused round and round: a link's place is taken again kRing
  // links after it was issued, so the ring must hold more than the links in flight (up to
  // 2 * kDistance issued and not yet finished).
  static_assert(kRing > 2 * kDistance);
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
    const std::uint32_t target = target_of(p.shard->find_from(p.at, p.key), *p.shard, names, page(p.page));
    // WARNING: the targets are written over the page's own key ends, in place. This holds only
    // while each key end is read when its link is issued, before its place is written here (a
    // page's targets never outnumber its keys finished so far), and while a page is shrunk to its
    // targets (finish_page) only after its last key was issued.
    if (target != kNone && target != p.page) page(p.page).key_ends[resolved++] = target;  // never to itself
  };

  for (std::size_t i = begin; i < end; ++i) {
    if (i + 2 < n) __builtin_prefetch(kept[i + 2]);
    if (i + 1 < n) {
      const PageScan& next = page(i + 1);
      __builtin_prefetch(next.key_texts.data() + next.links_begin);
      __builtin_prefetch(next.key_ends.data());
    }
    const PageScan& scan = page(i);
    std::size_t key_begin = scan.links_begin;
    for (const std::uint32_t key_end : scan.key_ends) {  // step one: issue the link, fetch its slot
      Pending& p = ring[issued % kRing];
      p.page = static_cast<std::uint32_t>(i);
      p.key = hashed(std::string_view(scan.key_texts.data() + key_begin, key_end - key_begin));
      key_begin = key_end;
      p.shard = &index.shards[shard_of(p.key)];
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
}

}  // namespace

std::vector<std::uint32_t> resolve_links(const std::vector<PageScan*>& kept, ScanThreads threads) {
  // The keys are freed once the index is built.
  LinkIndex index = build_index(gather_keys(kept, threads), kept.size(), threads);
  const SameNameFinder names(index, kept);
  std::vector<std::uint32_t> links(kept.size(), 0);  // a page without link keys stays at 0
  // Resolution reads the index only, so it runs on the workers.
  parallel_for(kept.size(), threads, [&](std::size_t begin, std::size_t end, unsigned) {
    resolve_range(kept, index, names, begin, end, links);
  });
  return links;
}

}  // namespace noteloom::vault::graph_build

#include "vault/queries/graph_edge_records.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "lib/default_init_allocator.h"

namespace noteloom::vault::graph_build {
namespace {

constexpr std::uint32_t kWikilinkWeight = 5;
constexpr const char* kRelationText[] = {"area", "folder", "title", "tag", "wikilink"};

}  // namespace

MergedRecords merge_edge_records(const std::vector<PageScan*>& kept, const std::vector<std::uint32_t>& links,
                                 const std::vector<std::uint32_t>& bucket_sizes,
                                 std::vector<GroupShard>& group_shards, ScanThreads threads) {
  const std::size_t n = kept.size();
  MergedRecords out;
  const auto page = [&](std::uint32_t i) -> PageScan& { return *kept[i]; };

  // Edge records: every contribution belongs to the bucket of its first node, where the
  // contributions to one pair are merged into one record, bucket by bucket on the workers. Far
  // cheaper than one hash table probe per contribution on a large vault, whose table would not fit
  // any cache. Weights add up and the strongest relation wins whatever the order a bucket was
  // filled in, so the shards fill theirs at once. A page's links are read where they lie, in its
  // resolved targets; its bucket holds its kinship contributions after room for the links' records.
  //
  // The shards' contributions are gone through in pieces of about equal size, as shards differ.
  constexpr std::size_t kPiecesPerShard = 8;
  const auto for_group_pieces = [&](const auto& body) {
    parallel_for(
        group_shards.size() * kPiecesPerShard, threads, [&](std::size_t begin, std::size_t end, unsigned) {
          for (std::size_t piece = begin; piece < end; ++piece) {
            const std::span<const GroupContribution> shard = group_shards[piece / kPiecesPerShard].edges;
            const std::size_t part = piece % kPiecesPerShard;
            const std::size_t from = shard.size() * part / kPiecesPerShard;
            body(shard.subspan(from, shard.size() * (part + 1) / kPiecesPerShard - from));
          }
        });
  };
  std::vector<std::size_t>& bucket_start = out.bucket_start;
  bucket_start.assign(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) bucket_start[i + 1] = bucket_start[i] + bucket_sizes[i];
  // Left unwritten here: first touched by the workers that fill it.
  auto& contributions = out.contributions;
  contributions.resize(bucket_start[n]);
  std::vector<std::size_t> cursor(n);  // the next free place of each bucket, after its links' room
  for (std::size_t i = 0; i < n; ++i) cursor[i] = bucket_start[i] + links[i];
  for_group_pieces([&](std::span<const GroupContribution> piece) {
    for (const GroupContribution& g : piece) {
      contributions[std::atomic_ref(cursor[g.first]).fetch_add(1, std::memory_order_relaxed)] =
          g.contribution;
    }
  });
  for (GroupShard& shard : group_shards) GroupContributions().swap(shard.edges);
  // Within a bucket, the contributions to one pair are merged into the first of them, found
  // through a table by second node that each worker stamps with the bucket it is on: no bucket is
  // sorted, and the table of a large vault still fits the worker's cache better than a sort's
  // passes over a large bucket.
  struct Place {
    std::uint32_t bucket = UINT32_MAX;  // the bucket that last met the node
    std::uint32_t record = 0;           // where that bucket keeps the node's record
  };
  // WARNING: each worker's table is reused from bucket to bucket without being cleared: an entry
  // counts only when it bears the current bucket's stamp, so stamps must be unique per bucket and
  // never equal the initial UINT32_MAX (there are fewer pages).
  std::vector<std::vector<Place>> places(resolve_thread_count(threads));
  std::vector<std::size_t>& merged = out.merged;  // records left at the front of each bucket
  merged.assign(n, 0);
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned worker) {
    std::vector<Place>& place = places[worker];
    if (place.empty()) place.resize(n);
    for (std::size_t i = begin; i < end; ++i) {
      Contribution* first = contributions.data() + bucket_start[i];
      Contribution* last = contributions.data() + bucket_start[i + 1];
      std::uint32_t records = 0;
      // WARNING: the records are written over the bucket's own contributions, from its front. That
      // holds while each contribution read adds one record at most and the links (read from
      // key_ends) come first, into the room left for them: a record is then never written past the
      // contribution being read.
      const auto add = [&](const Contribution& c) {
        Place& seen = place[c.second];
        if (seen.bucket == i) {
          Contribution& record = first[seen.record];
          record.weight += c.weight;
          record.relation = std::max(record.relation, c.relation);
        } else {
          seen = {static_cast<std::uint32_t>(i), records};
          first[records++] = c;
        }
      };
      for (const std::uint32_t target : page(static_cast<std::uint32_t>(i)).key_ends) {
        add({target, kWikilinkWeight, kWikilink});
      }
      for (const Contribution* c = first + links[i]; c != last; ++c) add(*c);
      merged[i] = records;
    }
  });
  return out;
}

namespace {

// Calls write(begin, end, ending, worker) for consecutive runs of pages [begin, end) on the
// workers, and sets each page's degree: its own records and those ending at it. `write` adds one
// to ending[record.second] for every record of its pages: each worker counts the records ending at
// each node on its own (a popular page is the second node of records in every bucket), then the
// counts are added up per node.
template <typename WritePages>
void write_buckets(const MergedRecords& records, ScanThreads threads, std::vector<std::uint64_t>& degree,
                   const WritePages& write) {
  const std::size_t n = records.merged.size();
  std::vector<std::vector<std::uint32_t>> ending(resolve_thread_count(threads));
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned worker) {
    std::vector<std::uint32_t>& mine = ending[worker];
    if (mine.empty()) mine.assign(n, 0);
    write(begin, end, mine, worker);
  });
  degree.resize(n);
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) {
      std::uint64_t connections = records.merged[i];
      for (const std::vector<std::uint32_t>& counts : ending) connections += counts.empty() ? 0 : counts[i];
      degree[i] = connections;
    }
  });
}

std::span<const Contribution> bucket_of(const MergedRecords& records, std::size_t i) {
  return {records.contributions.data() + records.bucket_start[i], records.merged[i]};
}

// The size a part of edge text is closed past: large enough that a graph's text is a few hundred
// parts, small enough that the records a part is written from are still in cache when it is.
constexpr std::size_t kEdgePartBytes = std::size_t{1} << 20;
// The room a part is reserved at: a part is closed past kEdgePartBytes, at the end of a bucket.
constexpr std::size_t kEdgePartRoom = kEdgePartBytes + kEdgePartBytes / 8;
// How many records ahead a target's id is fetched (its offset twice as far ahead, then its text).
constexpr std::size_t kIdsAhead = 8;

// An edge's object is these texts with its source's id, its target's id and its weight between,
// and a comma after it. The members come in the order the tree serialiser writes them.
constexpr std::string_view kEdgeHead[] = {
    "{\"relation_type\":\"area\",\"source\":", "{\"relation_type\":\"folder\",\"source\":",
    "{\"relation_type\":\"title\",\"source\":", "{\"relation_type\":\"tag\",\"source\":",
    "{\"relation_type\":\"wikilink\",\"source\":"};
constexpr std::string_view kEdgeTarget = ",\"target\":";
constexpr std::string_view kEdgeWeight = ",\"weight\":";
constexpr std::string_view kEdgeEnd = "},";

std::size_t decimal_digits(std::uint32_t number) {
  std::size_t digits = 1;
  for (; number >= 10; number /= 10) ++digits;
  return digits;
}

char* copy_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes the edge text of runs of pages on one thread, each part at its exact size: the size of
// every bucket of a part is added up first, while its records come into cache, so the part is
// reserved once and each bucket written through a pointer.
class EdgeTextPartWriter {
 public:
  explicit EdgeTextPartWriter(const QuotedIds& ids) : ids_(ids) {}

  // Writes the records of pages [begin, end) into parts that start at a page, each kept with its
  // first page; counts the records ending at each node into `ending`.
  void write(const MergedRecords& records, std::size_t begin, std::size_t end,
             std::vector<std::uint32_t>& ending) {
    while (begin < end) {
      // The buckets of the next part, and the size of the text of each.
      bucket_bytes_.clear();
      std::size_t part_bytes = 0;
      std::size_t last = begin;
      for (; last < end && part_bytes < kEdgePartBytes; ++last) {
        const std::size_t source_bytes = ids_[last].size() + kEdgeTarget.size();
        std::size_t bytes = 0;
        for (const Contribution& record : bucket_of(records, last)) {
          ++ending[record.second];
          bytes += kEdgeHead[record.relation].size() + source_bytes + ids_[record.second].size() +
                   kEdgeWeight.size() + decimal_digits(record.weight) + kEdgeEnd.size();
        }
        bucket_bytes_.push_back(bytes);
        part_bytes += bytes;
      }
      if (part_bytes > 0) {
        std::string& text = parts_.emplace_back(begin, std::string()).second;
        // Parts reserved at one size (but for a part of a very large bucket) are blocks the
        // allocator reuses from query to query instead of mapping afresh.
        text.reserve(std::max(part_bytes, kEdgePartRoom));
        for (std::size_t i = begin; i < last; ++i)
          write_bucket(text, i, bucket_of(records, i), bucket_bytes_[i - begin]);
      }
      begin = last;
    }
  }

  // The parts written, each with its first page.
  std::vector<std::pair<std::size_t, std::string>>& parts() { return parts_; }

 private:
  // Appends the `bytes` bytes of the text of page i's records.
  void write_bucket(std::string& text, std::size_t i, std::span<const Contribution> bucket,
                    std::size_t bytes) {
    // Each bucket's room is zero-filled just before it is written over, while it is in cache.
    const std::size_t at = text.size();
    text.resize(at + bytes);
    char* out = text.data() + at;
    char* const stop = out + bytes;
    // A record's target may be any node, its id's text far from the last one read: it is fetched
    // some records ahead in two steps (offset, then text) whose waits overlap the writing.
    for (std::size_t k = 0; k < std::min(bucket.size(), 2 * kIdsAhead); ++k)
      ids_.prefetch_start(bucket[k].second);
    for (std::size_t k = 0; k < bucket.size(); ++k) {
      if (k + 2 * kIdsAhead < bucket.size()) ids_.prefetch_start(bucket[k + 2 * kIdsAhead].second);
      if (k + kIdsAhead < bucket.size()) ids_.prefetch_text(bucket[k + kIdsAhead].second);
      const Contribution& record = bucket[k];
      out = copy_text(out, prefix(i, record.relation));
      out = copy_text(out, ids_[record.second]);
      out = copy_text(out, kEdgeWeight);
      out = std::to_chars(out, stop, record.weight).ptr;
      out = copy_text(out, kEdgeEnd);
    }
  }

  // The text of page i's edges of `relation` up to their target's id, made once per page and
  // relation: a large graph has tens of edges per node.
  std::string_view prefix(std::size_t i, Relation relation) {
    Prefix& kept = prefixes_[relation];
    if (kept.page != i) {
      kept.page = i;
      kept.text.assign(kEdgeHead[relation]).append(ids_[i]).append(kEdgeTarget);
    }
    return kept.text;
  }

  struct Prefix {
    std::size_t page = SIZE_MAX;
    std::string text;
  };

  const QuotedIds& ids_;
  Prefix prefixes_[std::size(kEdgeHead)];
  std::vector<std::size_t> bucket_bytes_;
  std::vector<std::pair<std::size_t, std::string>> parts_;
};

}  // namespace

void write_edge_records(const MergedRecords& records, ScanThreads threads, GraphEdgeList& edges,
                        std::vector<std::uint64_t>& degree) {
  const std::size_t n = records.merged.size();
  // The records, bucket after bucket, each written by the worker that takes its bucket.
  std::vector<std::size_t> record_start(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) record_start[i + 1] = record_start[i] + records.merged[i];
  edges.resize(record_start[n]);
  write_buckets(records, threads, degree,
                [&](std::size_t begin, std::size_t end, std::vector<std::uint32_t>& ending, unsigned) {
                  for (std::size_t i = begin; i < end; ++i) {
                    GraphEdge* out = edges.data() + record_start[i];
                    for (const Contribution& record : bucket_of(records, i)) {
                      ++ending[record.second];
                      *out++ = GraphEdge{static_cast<std::uint32_t>(i), record.second, record.weight,
                                         kRelationText[record.relation]};
                    }
                  }
                });
}

void write_edge_text(const MergedRecords& records, const QuotedIds& ids, ScanThreads threads,
                     TextParts& parts, std::vector<std::uint64_t>& degree) {
  PerWorker<EdgeTextPartWriter> writers(threads, ids);
  write_buckets(records, threads, degree,
                [&](std::size_t begin, std::size_t end, std::vector<std::uint32_t>& ending, unsigned worker) {
                  writers[worker].write(records, begin, end, ending);
                });
  // The parts in page order, so that the edges come bucket after bucket as the records do.
  std::vector<std::pair<std::size_t, std::string>> written;
  for (unsigned w = 0; w < resolve_thread_count(threads); ++w) {
    for (auto& part : writers[w].parts()) written.push_back(std::move(part));
  }
  std::sort(written.begin(), written.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [first_page, text] : written) parts.push_back(std::move(text));
  if (!written.empty()) parts.back().pop_back();  // the last edge of all is followed by no comma
}

}  // namespace noteloom::vault::graph_build

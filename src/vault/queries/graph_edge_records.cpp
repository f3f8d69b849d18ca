#include "vault/queries/graph_edge_records.h"

#include <algorithm>
#include <atomic>
#include <span>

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

// Calls write(i, page i's records, worker) for every page on the workers, and sets each page's
// degree: its own records and those ending at it. Each worker counts the records ending at each
// node on its own (a popular page is the second node of records in every bucket), then the counts
// are added up per node.
template <typename WriteBucket>
void write_buckets(const MergedRecords& records, ScanThreads threads, std::vector<std::uint64_t>& degree,
                   const WriteBucket& write) {
  const std::size_t n = records.merged.size();
  std::vector<std::vector<std::uint32_t>> ending(resolve_thread_count(threads));
  parallel_for(n, threads, [&](std::size_t begin, std::size_t end, unsigned worker) {
    std::vector<std::uint32_t>& mine = ending[worker];
    if (mine.empty()) mine.assign(n, 0);
    for (std::size_t i = begin; i < end; ++i) {
      const std::span<const Contribution> bucket(records.contributions.data() + records.bucket_start[i],
                                                 records.merged[i]);
      for (const Contribution& record : bucket) ++mine[record.second];
      write(static_cast<std::uint32_t>(i), bucket, worker);
    }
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

// The size a part of edge text is reserved at and closed past: large enough that a graph's text is
// a few hundred parts, small beside the whole text.
constexpr std::size_t kEdgePartBytes = std::size_t{1} << 20;
// How many records ahead a target's id is fetched (its offset twice as far ahead, then its text).
constexpr std::size_t kIdsAhead = 8;

}  // namespace

void write_edge_records(const MergedRecords& records, ScanThreads threads, GraphEdgeList& edges,
                        std::vector<std::uint64_t>& degree) {
  const std::size_t n = records.merged.size();
  // The records, bucket after bucket, each written by the worker that takes its bucket.
  std::vector<std::size_t> record_start(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) record_start[i + 1] = record_start[i] + records.merged[i];
  edges.resize(record_start[n]);
  write_buckets(records, threads, degree,
                [&](std::uint32_t i, std::span<const Contribution> bucket, unsigned) {
                  GraphEdge* out = edges.data() + record_start[i];
                  for (const Contribution& record : bucket) {
                    *out++ = GraphEdge{i, record.second, record.weight, kRelationText[record.relation]};
                  }
                });
}

void write_edge_text(const MergedRecords& records, const QuotedIds& ids, ScanThreads threads,
                     TextParts& parts, std::vector<std::uint64_t>& degree) {
  // Each worker writes the buckets it takes into parts of its own, one after another.
  std::vector<TextParts> written(resolve_thread_count(threads));
  PerWorker<EdgeTextWriter> writers(threads, ids);
  write_buckets(
      records, threads, degree, [&](std::uint32_t i, std::span<const Contribution> bucket, unsigned worker) {
        TextParts& mine = written[worker];
        if (mine.empty() || mine.back().size() >= kEdgePartBytes)
          mine.emplace_back().reserve(kEdgePartBytes + kEdgePartBytes / 8);
        std::string& text = mine.back();
        EdgeTextWriter& writer = writers[worker];
        // A record's target may be any node, its id's text far from the last one read: it is fetched
        // some records ahead in two steps (offset, then text) whose waits overlap the writing.
        for (std::size_t k = 0; k < std::min(bucket.size(), 2 * kIdsAhead); ++k)
          ids.prefetch_start(bucket[k].second);
        for (std::size_t k = 0; k < bucket.size(); ++k) {
          if (k + 2 * kIdsAhead < bucket.size()) ids.prefetch_start(bucket[k + 2 * kIdsAhead].second);
          if (k + kIdsAhead < bucket.size()) ids.prefetch_text(bucket[k + kIdsAhead].second);
          text += ',';
          writer.append(text, i, kRelationText[bucket[k].relation], bucket[k].second, bucket[k].weight);
        }
      });
  bool first = true;
  for (TextParts& mine : written) {
    for (std::string& text : mine) {
      if (text.empty()) continue;
      if (first) text.erase(0, 1);  // the first record of all follows no other
      first = false;
      parts.push_back(std::move(text));
    }
  }
}

}  // namespace noteloom::vault::graph_build

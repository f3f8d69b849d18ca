// Page metadata, which feeds the property views: every page with its file facts, its header turned
// into typed JSON properties and the start of its body.
//
// The metadata scan lists the user's pages as search does (user_page_walk_rules: no trash, dot
// folders, folder markers or "_meta" templates and history); newest first. Walked afresh on every
// call.
//
// Thread-safe; several calls may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "vault/queries/page_text_reader.h"
#include "vault/queries/parallel_sort.h"
#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// Every page, sorted by modification time (newest first; pages without one last), equal times by
// path. Fails with "Vault path does not exist" when the vault's status cannot be read. Pages that
// cannot be read as UTF-8 are left out; cloud placeholders are listed without properties.
// `made_by`, when given, receives for each page the scan worker that made its record, with which
// release_by_maker frees the list fastest.
Result<PageMetadataList> get_all_pages_metadata_blocking(const std::filesystem::path& vault,
                                                         ScanThreads threads = {},
                                                         std::vector<std::uint16_t>* made_by = nullptr);

// The header's properties as typed JSON values: "quoted" text, [a, b] lists, true/false, finite
// decimal numbers, else text. The last line of a key wins; empty values are ignored.
Json parse_frontmatter_to_json(std::string_view page_text);

// What the property registry's scan shares with the metadata scan, so that it lists the same pages
// in the same order: the walk over the pages listed, the time a page is sorted by (its modification
// time in seconds, -1 when it shows none) and the order itself (newest first, then by path).
//
// walk_metadata_pages reads each listed page whole with its times on the scan threads and calls
// page(entry, read, text, worker) for each one that could be read, whose returned handle (see
// ResultsByWorker) goes to `handles` in walk order; kNoResult for the pages left out. Fails with
// "Vault path does not exist" when the vault's status cannot be read.
using MetadataPageScan = std::function<std::uint64_t(const WalkEntry& entry, const PageRead& read,
                                                     std::string_view text, unsigned worker)>;
Status<> walk_metadata_pages(const std::filesystem::path& vault, ScanThreads threads,
                             const MetadataPageScan& page, std::vector<std::uint64_t>& handles);
std::int64_t metadata_sort_seconds(const PageRead& read);

// One result of such a walk in the metadata list's order, with its sort key kept beside it (one
// step closer than through the result) and the worker that made it.
template <typename R>
struct MetadataOrdered {
  std::int64_t modified;
  std::string_view path;
  R* result;
  std::uint16_t worker;
};

// The results of `made` that `handles` name (in walk order, kNoResult left out), stably sorted
// newest first, then by path; key(result) gives a result's (modified seconds, path).
template <typename R, typename Key>
std::vector<MetadataOrdered<R>> in_metadata_order(ResultsByWorker<R>& made,
                                                  const std::vector<std::uint64_t>& handles,
                                                  ScanThreads threads, Key&& key) {
  std::vector<MetadataOrdered<R>> listed;
  listed.reserve(handles.size());
  for (const std::uint64_t handle : handles) {
    if (handle == kNoResult) continue;
    R& result = made[handle];
    const auto [modified, path] = key(result);
    listed.push_back({modified, path, &result, ResultsByWorker<R>::worker_of(handle)});
  }
  // Stable: two raw paths may read alike once made valid UTF-8.
  parallel_stable_sort(listed, threads, [](const MetadataOrdered<R>& x, const MetadataOrdered<R>& y) {
    if (x.modified != y.modified) return x.modified > y.modified;
    return x.path < y.path;
  });
  return listed;
}

}  // namespace noteloom::vault

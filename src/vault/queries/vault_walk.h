// The directory walk under every whole-vault query, done on several threads with its results in
// the order of the plain sequential walk: the vault directory first, then depth-first, each
// folder's entries in the order the file system lists them (never sorted), each sub-folder's
// contents right after the sub-folder itself. Symbolic links to folders are reported but never
// entered; a vault directory that is itself a symbolic link is followed. Entries that cannot be
// read (a folder that cannot be listed, a vanished entry) are skipped.
//
// Each query brings its own rules (which folders to enter, which entries to report) and its own
// per-entry work, which scan_vault runs on each reported entry as soon as its folder is listed
// (reading pages while the walk goes on) and hands back in walk order, so the thread count never
// changes a result.
//
//   WalkRules rules;
//   rules.keep = [](const WalkEntry& e) { return e.is_file(); };
//   std::vector<std::size_t> sizes = scan_vault<std::size_t>(vault, rules, threads,
//       [&](const WalkEntry& entry, unsigned worker) { return readers[worker].read(entry).size; });
//
// Thread-safe: nothing is shared between calls. The callbacks of WalkRules are called from several
// threads at once and must not touch shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/huge_pages.h"
#include "vault/queries/block_list.h"
#include "vault/queries/scan_helpers.h"

namespace noteloom::vault {

// How many threads a scan uses. 0 picks the default for this machine; 1 runs everything on the
// calling thread (the reference that parallel runs must equal).
struct ScanThreads {
  unsigned count = 0;
};

enum class EntryKind : std::uint8_t { kDir, kFile, kSymlinkToDir, kSymlinkToFile, kOther };

struct WalkEntry {
  // Vault-relative path as raw file-system bytes, "/"-separated. For the vault directory itself
  // (is_root) this holds the directory's own name instead, and rel_path() is empty.
  std::string path;
  std::uint32_t name_offset = 0;  // where the final name starts in `path`
  EntryKind kind = EntryKind::kOther;
  bool is_root = false;

  std::string_view rel_path() const { return is_root ? std::string_view() : std::string_view(path); }
  std::string_view name() const { return std::string_view(path).substr(name_offset); }
  // Following symbolic links: a regular file, or a folder.
  bool is_file() const { return kind == EntryKind::kFile || kind == EntryKind::kSymlinkToFile; }
  bool is_dir() const { return kind == EntryKind::kDir || kind == EntryKind::kSymlinkToDir; }
};

struct WalkRules {
  // Whether to list a sub-folder's entries (asked for real folders only; symbolic links to folders
  // are never entered). Unset: every folder is entered.
  std::function<bool(const WalkEntry&)> descend;
  // Whether the entry (the vault directory included) is reported. Unset: every entry is.
  std::function<bool(const WalkEntry&)> keep;
};

// The reported entries in sequential walk order. Empty when the vault's status cannot be read.
std::vector<WalkEntry> walk_vault(const std::filesystem::path& vault, const WalkRules& rules,
                                  ScanThreads threads);

// Work run on each reported entry during the walk, on several threads at once (`worker` is below
// resolve_thread_count). It returns a handle, given back in walk order.
using EntryScan = std::function<std::uint64_t(const WalkEntry& entry, unsigned worker)>;

// The walk, with `scan` run on each reported entry once its folder is listed (on the vault
// directory itself first, on the calling thread), and `handles` given what it returned for each
// entry, in walk order. Nothing is scanned when the vault's status cannot be read.
void walk_vault(const std::filesystem::path& vault, const WalkRules& rules, ScanThreads threads,
                const EntryScan& scan, std::vector<std::uint64_t>& handles);

// The number of threads `threads` stands for (at least 1).
unsigned resolve_thread_count(ScanThreads threads);

// How finely parallel_for cuts its range. kLarge suits light items of about even cost (a pass over
// an array), where handing out many small chunks would cost more than the work; kSmall suits
// heavy items of uneven cost (files to read), which small chunks spread evenly to the end.
enum class Chunks { kLarge, kSmall };

// Calls work(begin, end, worker) over consecutive chunks covering [0, n), on up to `threads`
// threads (the calling thread among them), and returns when all chunks are done. Chunks are handed
// out in ascending order; `worker` (below resolve_thread_count(threads)) names the thread, so that
// each thread can keep its own scratch buffers across chunks. `work` must only write state owned
// by its own indexes or its own worker.
void parallel_for(std::size_t n, ScanThreads threads,
                  const std::function<void(std::size_t, std::size_t, unsigned)>& work,
                  Chunks chunks = Chunks::kLarge);

// Per-thread scratch for parallel_for: one T per worker, each made from `args`.
template <typename T>
class PerWorker {
 public:
  template <typename... Args>
  explicit PerWorker(ScanThreads threads, const Args&... args) {
    const unsigned count = resolve_thread_count(threads);
    items_.reserve(count);
    for (unsigned i = 0; i < count; ++i) items_.emplace_back(args...);
  }
  T& operator[](unsigned worker) { return items_[worker]; }

 private:
  std::vector<T> items_;
};

// Frees items[i] on worker made_by[i] of run_on_helpers and leaves `items` empty. Called from the
// thread that ran the scan that made them, with the same thread count, each item is freed on the
// thread that allocated it, where freeing is cheapest.
template <typename T, typename Allocator>
void release_by_maker(std::vector<T, Allocator>& items, const std::vector<std::uint16_t>& made_by,
                      ScanThreads threads) {
  run_on_helpers(resolve_thread_count(threads), [&](unsigned worker) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (made_by[i] == worker) T released = std::move(items[i]);
    }
  });
  std::vector<T, Allocator>().swap(items);  // only moved-from shells are left
}

// A handle naming no result.
inline constexpr std::uint64_t kNoResult = UINT64_MAX;

// Results kept by the scan thread that made them (a block list per thread, so none ever moves), each
// named by a handle that an EntryScan can return.
template <typename R>
class ResultsByWorker {
 public:
  explicit ResultsByWorker(ScanThreads threads) : made_(threads) {}

  // A new default result of `worker`, to be filled in place, and its handle.
  std::pair<R&, std::uint64_t> make(unsigned worker) {
    BlockList<R>& mine = made_[worker];
    R& result = mine.emplace_back();
    return {result, (std::uint64_t{worker} << kPlaceBits) | (mine.size() - 1)};
  }

  // The worker that made the result `handle` names.
  static std::uint16_t worker_of(std::uint64_t handle) {
    return static_cast<std::uint16_t>(handle >> kPlaceBits);
  }

  R& operator[](std::uint64_t handle) {
    return made_[static_cast<unsigned>(handle >> kPlaceBits)][handle & kPlaceMask];
  }

 private:
  // A handle names the worker in its high bits and the place among that worker's results below.
  static constexpr unsigned kPlaceBits = 40;
  static constexpr std::uint64_t kPlaceMask = (std::uint64_t{1} << kPlaceBits) - 1;
  PerWorker<BlockList<R>> made_;
};

// Walks and scans at once: what scan(entry, worker) returned for each reported entry, in walk
// order, with `scan` called as for the EntryScan above. R must be default-constructible and
// movable.
template <typename R, typename Scan>
std::vector<R> scan_vault(const std::filesystem::path& vault, const WalkRules& rules, ScanThreads threads,
                          Scan&& scan) {
  ResultsByWorker<R> made(threads);
  std::vector<std::uint64_t> handles;
  walk_vault(
      vault, rules, threads,
      [&](const WalkEntry& entry, unsigned worker) -> std::uint64_t {
        auto [result, handle] = made.make(worker);
        result = scan(entry, worker);
        return handle;
      },
      handles);
  std::vector<R> results;
  reserve_in_huge_pages(results, handles.size());
  results.resize(handles.size());
  parallel_for(handles.size(), threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) results[i] = std::move(made[handles[i]]);
  });
  return results;
}

}  // namespace noteloom::vault

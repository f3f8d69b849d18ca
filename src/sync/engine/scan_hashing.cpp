// The scan's hashing; see scan_hashing.h.
#include "sync/engine/scan_hashing.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "attachment_files/file_hash.h"

namespace noteloom::sync {

// Folders are compared by pointer with the last job's only, so the order A, B, A counts as three.
// Queued jobs share ownership of their folder's descriptor, hence the limit per batch.
void ScanHashBatch::add(const std::shared_ptr<const platform::UniqueFd>& folder, std::string_view name,
                        FileRecord record) {
  if (jobs_.empty() || jobs_.back().folder != folder) {
    if (folders_ == kMaxFoldersPerBatch) flush();
    ++folders_;
  }
  jobs_.push_back(Job{folder, std::string(name), std::move(record)});
}

// Runs on several threads at once and writes only to its own job. A failed open or hash leaves
// `hashed` unset, and flush() then drops the record.
void ScanHashBatch::hash_one(Job& job) {
  auto fd = ops_.open_read_at(job.folder->get(), job.name);
  if (!fd) return;
  auto hash = attachment_files::hash_fd(fd->get());
  if (!hash) return;
  job.record.local_hash = std::move(*hash);
  job.hashed = true;
}

void ScanHashBatch::flush() {
  // Each job is taken by exactly one thread through the shared counter; the threads are joined
  // before the results are read.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < jobs_.size(); i = next++) hash_one(jobs_[i]);
  };
  {
    std::vector<std::jthread> helpers;
    // The calling thread works too: 8 threads and 3 jobs give 2 helpers. Without jobs nothing is
    // subtracted, as 0 - 1 would wrap around.
    const std::size_t helper_count = std::min(threads_, jobs_.size()) - (jobs_.empty() ? 0 : 1);
    helpers.reserve(helper_count);
    for (std::size_t i = 0; i < helper_count; ++i) helpers.emplace_back(work);
    work();
  }
  // Results follow the order of adding, whichever thread finished first.
  for (Job& job : jobs_) {
    if (job.hashed) out_.push_back(std::move(job.record));
  }
  jobs_.clear();
  folders_ = 0;
}

std::size_t ScanHashBatch::default_threads() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  const std::size_t usable =
      ::sched_getaffinity(0, sizeof(cpus), &cpus) == 0 ? static_cast<std::size_t>(CPU_COUNT(&cpus)) : 1;
  return std::clamp<std::size_t>(usable, 1, 8);
}

}  // namespace noteloom::sync

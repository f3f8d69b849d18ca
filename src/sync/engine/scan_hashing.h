// Hashing the files that the local scan found new or changed, several at a time.
//
// Files are opened in their folder's descriptor with open_read_at, so no link is followed even if
// one took a file's place after the walk. Jobs are gathered into a batch and hashed together;
// the batch is flushed once it holds files of many folders, so the open folder descriptors stay
// few however large the vault is.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "sync/state/sync_state.h"

namespace noteloom::sync {

class ScanHashBatch {
 public:
  // Hashed records are appended to `out`; `threads` is how many threads may hash at once (at
  // least one: the caller's).
  ScanHashBatch(platform::FileOps& ops, std::vector<FileRecord>& out, std::size_t threads)
      : ops_(ops), out_(out), threads_(threads == 0 ? 1 : threads) {}

  // Queues `name` in `folder` to be hashed into `record.local_hash`; the rest of `record` is
  // written as given. May hash the queued files before returning.
  void add(const std::shared_ptr<const platform::UniqueFd>& folder, std::string_view name, FileRecord record);

  // Hashes whatever is queued. A file that cannot be opened or read gives no record: it is looked
  // at again by the next scan.
  void flush();

  // How many threads hashing may use in this process: the CPUs it may run on, at most eight.
  static std::size_t default_threads();

 private:
  struct Job {
    std::shared_ptr<const platform::UniqueFd> folder;
    std::string name;
    FileRecord record;
    bool hashed = false;
  };

  void hash_one(Job& job);

  static constexpr std::size_t kMaxFoldersPerBatch = 64;

  platform::FileOps& ops_;
  std::vector<FileRecord>& out_;
  std::size_t threads_;
  std::vector<Job> jobs_;
  std::size_t folders_ = 0;
};

}  // namespace noteloom::sync

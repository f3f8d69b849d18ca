// File operations that count the process's durable file operations and stop it at the n-th, for
// the crash driver's build of the executable (noteloom_crashable): the real file system otherwise.
//
//   StoppingFileOps ops(7, stop_process);   // the 7th operation never completes
//   ops.keep_tally(std::move(fd));          // optional: the count so far, kept in a file
//   platform::set_default_file_ops(ops);
//
// Durable operations are the ones that change what a crash leaves behind: exclusive creation,
// writing a file's bytes (and flushing them), renames, links, removals and folder flushes. Reads,
// listings and status calls are not counted. The stop comes before the n-th operation takes
// effect, except for a write, which stops after half its bytes, so that a temporary file is left
// torn the way a crash during the write leaves it. Thread-safe: the operations of all threads are
// numbered in one sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/file_ops.h"

namespace noteloom::testing {

// SIGKILL to the calling process: no destructor, handler or buffered write runs.
[[noreturn]] void stop_process();

class StoppingFileOps : public platform::RealFileOps {
 public:
  // `stop` is called in place of the `stop_at`th operation (1 is the first; 0: none) and must
  // not return to it; a test passes a callback that throws.
  StoppingFileOps(std::uint64_t stop_at, std::function<void()> stop)
      : stop_at_(stop_at), stop_(std::move(stop)) {}

  // From now on each operation, the stopped one included, rewrites `file` (open for writing) to
  // hold the count so far as twenty decimal digits, so that the driver learns how many a run
  // made even when it was killed. REQUIRES: called before any operation.
  void keep_tally(platform::UniqueFd file) { tally_ = std::move(file); }

  // Operations begun so far, the stopped one included.
  std::uint64_t count() const { return count_.load(); }

  Status<> hard_link_no_replace(const std::filesystem::path& source,
                                const std::filesystem::path& target) override;
  Status<> rename_no_replace(const std::filesystem::path& source,
                             const std::filesystem::path& target) override;
  Status<> rename_replace(const std::filesystem::path& source, const std::filesystem::path& target) override;
  Status<> sync_directory(const std::filesystem::path& dir) override;
  Result<platform::UniqueFd> create_exclusive(const std::filesystem::path& path, mode_t mode) override;
  Status<> write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) override;
  Status<> remove_file(const std::filesystem::path& path) override;
  Result<Unit, platform::OsError> remove_empty_directory(const std::filesystem::path& path) override;

 private:
  // Numbers one operation; true when it is the one to stop at.
  bool reaches_stop();
  void stop_here() {
    if (reaches_stop()) stop_();
  }

  const std::uint64_t stop_at_;
  const std::function<void()> stop_;
  std::atomic<std::uint64_t> count_{0};
  platform::UniqueFd tally_;
};

// The whole number in environment variable `name`: none when it is unset, empty or not a whole
// number of zero or more.
std::optional<std::uint64_t> count_from_env(const char* name);

// The count a tally file holds; 0 when it is missing or holds none.
std::uint64_t read_tally(const std::filesystem::path& file);

}  // namespace noteloom::testing

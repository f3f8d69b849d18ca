// Counts file events (create, open, modify, rename into) in a few folders through inotify, so a
// crash driver can kill a process a given number of file operations into its write.
//
//   FileEvents events({vault / "notes"});
//   start_writer();
//   if (events.wait_for(3, std::chrono::seconds(5))) kill_now();
//
// Not recursive: each folder is watched on its own. Not thread-safe: one thread waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

namespace noteloom::testing {

class FileEvents {
 public:
  // Starts counting in `folders`, which must exist. Throws std::runtime_error when inotify fails.
  explicit FileEvents(const std::vector<std::filesystem::path>& folders);
  ~FileEvents();
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  // True once `count` events have come since construction; false when `limit` passes first.
  bool wait_for(int count, std::chrono::milliseconds limit);

 private:
  int fd_;
  int seen_ = 0;
};

}  // namespace noteloom::testing

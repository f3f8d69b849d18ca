#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "crash/file_op_stop.h"

namespace noteloom::testing {

void stop_process() {
  ::kill(::getpid(), SIGKILL);
  // SIGKILL to oneself is delivered before kill() returns; this only satisfies [[noreturn]].
  std::_Exit(137);
}

bool StoppingFileOps::reaches_stop() {
  const std::uint64_t number = count_.fetch_add(1) + 1;
  if (tally_.valid()) {
    // Racing threads may leave a count one or two short; the driver only needs its size.
    char digits[21];
    std::snprintf(digits, sizeof digits, "%020llu", static_cast<unsigned long long>(count_.load()));
    [[maybe_unused]] const ssize_t written = ::pwrite(tally_.get(), digits, 20, 0);
  }
  return number == stop_at_;
}

Status<> StoppingFileOps::hard_link_no_replace(const std::filesystem::path& source,
                                               const std::filesystem::path& target) {
  stop_here();
  return RealFileOps::hard_link_no_replace(source, target);
}

Status<> StoppingFileOps::rename_no_replace(const std::filesystem::path& source,
                                            const std::filesystem::path& target) {
  stop_here();
  return RealFileOps::rename_no_replace(source, target);
}

Status<> StoppingFileOps::rename_replace(const std::filesystem::path& source,
                                         const std::filesystem::path& target) {
  stop_here();
  return RealFileOps::rename_replace(source, target);
}

Status<> StoppingFileOps::sync_directory(const std::filesystem::path& dir) {
  stop_here();
  return RealFileOps::sync_directory(dir);
}

Result<platform::UniqueFd> StoppingFileOps::create_exclusive(const std::filesystem::path& path, mode_t mode) {
  stop_here();
  return RealFileOps::create_exclusive(path, mode);
}

Status<> StoppingFileOps::write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) {
  if (reaches_stop()) {
    // Half the bytes reach the file (unflushed, as a crash in the middle of the write leaves them).
    const auto half = bytes.first(bytes.size() / 2);
    for (std::size_t done = 0; done < half.size();) {
      const ssize_t n = ::write(fd, half.data() + done, half.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    stop_();
  }
  return RealFileOps::write_all_and_sync(fd, bytes);
}

Status<> StoppingFileOps::remove_file(const std::filesystem::path& path) {
  stop_here();
  return RealFileOps::remove_file(path);
}

Result<Unit, platform::OsError> StoppingFileOps::remove_empty_directory(const std::filesystem::path& path) {
  stop_here();
  return RealFileOps::remove_empty_directory(path);
}

std::optional<std::uint64_t> count_from_env(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text < '0' || *text > '9') return std::nullopt;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

std::uint64_t read_tally(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::uint64_t count = 0;
  in >> count;
  return in ? count : 0;
}

}  // namespace noteloom::testing

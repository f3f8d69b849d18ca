// The pieces of the resumable chunked upload (ApiClient::write_file_stream) that callers and tests
// name: the job's deterministic id, the waits and bound a caller may set, and a job to verify.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace noteloom::sync {

// Limits of one upload.
inline constexpr std::uint64_t kMaxUploadBytes = 512ull * 1024 * 1024;  // a file of this size is accepted
inline constexpr std::uint64_t kUploadPartBytes = 8ull * 1024 * 1024;   // the last part holds the rest

// The Other-kind sentence of an upload whose status checks ran out before the service finished
// verifying it; the job stays on the service and can be resumed.
inline constexpr std::string_view kUploadStillVerifying =
    "The file is still being verified. Sync will check it again.";

// How an upload waits and how long it verifies. The defaults are the application's; tests inject
// the waits and the day, and the sync engine may bound the status checks and resume later.
struct UploadOptions {
  std::function<void(std::chrono::milliseconds)> sleep;  // empty: the calling thread sleeps
  std::function<std::uint64_t()> day_number;             // empty: whole UTC days since 1970
  std::uint32_t max_status_checks = 150;
  std::chrono::milliseconds status_interval{2'000};
  std::chrono::milliseconds part_retry_wait{500};  // after a dropped connection or a link refresh
};

// An upload job the service holds, and what its receipt must show.
struct UploadJob {
  std::string id;
  std::string vault_path;
  std::string file_hash;  // SHA-256 of the whole file, 64 lower-case hexadecimal digits
};

// The job id the service files an upload under: the same for one path, content and base hash all
// UTC day, so a retried upload finds its job again. Laid out as a UUID with version digit 4 and
// variant digit 9, taken from SHA-256("<path>|<file hash>|<base hash>|<day>").
std::string upload_id(std::string_view vault_path, std::string_view file_hash, std::string_view base_hash,
                      std::uint64_t day_number);

}  // namespace noteloom::sync

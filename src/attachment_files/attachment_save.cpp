// The hash-checked copy of an attachment to a chosen destination; see attachment_save.h.
#include "attachment_files/attachment_save.h"

#include <chrono>
#include <system_error>

#include "attachment_files/file_hash.h"
#include "platform/file_ops.h"

namespace noteloom::attachment_files {
namespace fs = std::filesystem;

namespace {

std::string temporary_name() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return ".noteloom-download-" + std::to_string(ns < 0 ? 0 : ns) + ".partial";
}

}  // namespace

Status<> save_verified_copy(const fs::path& source, const fs::path& destination) {
  auto source_hash = hash_file(source);
  if (!source_hash) return source_hash.failure();
  if (!destination.has_parent_path()) return fail("Choose a destination folder");
  std::error_code ec;
  const fs::path folder = fs::canonical(destination.parent_path(), ec);
  if (ec) return fail(platform::os_error_text(ec));

  // Never overwrites: a clash with an existing name (even a stale temporary file) fails the copy.
  const fs::path temporary = folder / temporary_name();
  fs::copy_file(source, temporary, fs::copy_options::none, ec);
  Status<> outcome = ok_status();
  if (ec) {
    outcome = fail(platform::os_error_text(ec));
    // A failed copy may have left a partial file of its own making.
    if (ec != std::errc::file_exists) fs::remove(temporary, ec);
    return outcome;
  }
  auto copy_hash = hash_file(temporary);
  if (!copy_hash) {
    outcome = copy_hash.failure();
  } else if (*copy_hash != *source_hash) {
    outcome = fail("The original file changed while saving. Try again.");
  } else if (!platform::default_file_ops().hard_link_no_replace(temporary, folder / destination.filename())) {
    outcome = fail("Choose a new filename to keep the existing destination intact.");
  }
  fs::remove(temporary, ec);
  return outcome;
}

}  // namespace noteloom::attachment_files

// Push of one record: a vanished file is deleted in the cloud, a page is written with its text, an
// attachment goes through the resumable upload. Each request names the hash the file had when it
// was last in step, so the service refuses a change over a version this device never saw (a
// Conflict, which push_records reconciles).
//
// An upload's verification can take minutes, and a pass holds the run lock throughout, so a push
// waits only kPushStatusChecks status checks. A job still verifying then is kept in the sync state
// and the push fails with the upload's "still being verified" sentence; the next push of the
// record asks about that same job again (status checks only, no part sent again) while the file
// and its base hash are unchanged, and starts over when they changed, when the service no longer
// knows the job, or when kMaxUploadStatusChecks checks in all did not see it through.
#include <sys/stat.h>

#include <chrono>

#include "attachment_files/file_hash.h"
#include "sync/engine/engine.h"
#include "sync/engine/push_page_text.h"
#include "sync/engine/sync_scope.h"

namespace noteloom::sync {
namespace {

constexpr std::uint32_t kPushStatusChecks = 5;
constexpr std::int64_t kMaxUploadStatusChecks = 150;

bool still_verifying(const SyncError& error) {
  return error.kind() == SyncErrorKind::kOther && error.text() == kUploadStillVerifying;
}

bool is_not_found(const SyncError& error) {
  return error.kind() == SyncErrorKind::kApi && error.status() == 404;
}

std::uint64_t utc_day_number() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds) / 86'400;
}

// The file `path` names, refused when the path is outside the sync scope or leads through a link
// (InvalidPath), or when the file itself is a link (Io): the scan would never have taken it.
SyncResult<std::filesystem::path> vault_file(const Engine& engine, const std::string& path) {
  if (auto checked = check_cloud_path(engine.vault_root(), path); !checked) return checked.failure();
  std::filesystem::path file = engine.vault_root() / path;
  struct stat info {};
  if (::lstat(file.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    return fail(SyncError::io("The file is a symbolic link, which sync never follows."));
  return file;
}

SyncResult<std::string> hash_of(const std::filesystem::path& file) {
  auto hash = attachment_files::hash_file(file);
  if (!hash) return fail(SyncError::io(hash.error()));
  return std::move(*hash);
}

SyncStatus push_deletion(Engine& engine, const FileRecord& record) {
  const std::optional<std::string> base =
      record.remote_hash.empty() ? std::nullopt : std::optional<std::string>(record.remote_hash);
  auto deleted = engine.client().delete_file(record.path, base);
  // A 404 means the cloud copy is gone already, which is what the deletion wanted.
  if (!deleted && !is_not_found(deleted.error())) return deleted.failure();
  if (auto dropped = engine.state()->remove_pending_upload(record.path); !dropped) return dropped;
  return engine.state()->remove(record.path);
}

SyncResult<WriteResponse> push_page(Engine& engine, const FileRecord& record) {
  auto text = read_push_page_text(engine.file_ops(), engine.vault_root(), record.path);
  if (!text) return text.failure();
  // The base hash always goes as text: empty says "a page new to the cloud".
  return engine.client().write_page(record.path, *text, std::nullopt, record.remote_hash);
}

// Checks the kept job `pending` again, at most up to the overall bound. Stores the checks spent
// when it is still verifying; forgets the job once it settled either way. `none` when the service
// no longer knows the job, which must then be uploaded afresh.
SyncResult<std::optional<WriteResponse>> resume_pending(Engine& engine, PendingUpload pending,
                                                        const UploadOptions& base_options) {
  UploadOptions options = base_options;
  options.max_status_checks = static_cast<std::uint32_t>(
      std::min<std::int64_t>(kPushStatusChecks, kMaxUploadStatusChecks - pending.checks_used));
  auto verified =
      engine.client().resume_upload(UploadJob{pending.upload_id, pending.path, pending.file_hash}, options);
  if (!verified && still_verifying(verified.error())) {
    pending.checks_used += options.max_status_checks;
    if (auto saved = engine.state()->save_pending_upload(pending); !saved) return saved.failure();
    return verified.failure();
  }
  // Transport failures leave the job to the next pass; any answer about it ends it here.
  if (!verified && verified.error().kind() == SyncErrorKind::kHttp) return verified.failure();
  if (auto dropped = engine.state()->remove_pending_upload(pending.path); !dropped) return dropped.failure();
  if (!verified && is_not_found(verified.error())) return std::optional<WriteResponse>();
  if (!verified) return verified.failure();
  return std::optional<WriteResponse>(std::move(*verified));
}

SyncResult<WriteResponse> push_attachment(Engine& engine, const FileRecord& record,
                                          const std::filesystem::path& file) {
  UploadOptions options = engine.upload_options();
  // One day for the whole push, so the job id kept below is the one the upload filed.
  const std::uint64_t day = options.day_number ? options.day_number() : utc_day_number();
  options.day_number = [day] { return day; };
  options.max_status_checks = kPushStatusChecks;

  auto pending = engine.state()->pending_upload(record.path);
  if (!pending) return pending.failure();
  if (*pending) {
    auto hash = hash_of(file);
    if (!hash) return hash.failure();
    const bool same_job = (*pending)->file_hash == *hash && (*pending)->base_hash == record.remote_hash &&
                          (*pending)->checks_used < kMaxUploadStatusChecks;
    if (same_job) {
      auto resumed = resume_pending(engine, std::move(**pending), options);
      if (!resumed) return resumed.failure();
      if (*resumed) return std::move(**resumed);
    } else if (auto dropped = engine.state()->remove_pending_upload(record.path); !dropped) {
      return dropped.failure();
    }
  }

  auto uploaded = engine.client().write_file_stream(record.path, file, record.remote_hash, options);
  if (uploaded || !still_verifying(uploaded.error())) return uploaded;
  // Every part was sent and the job finished; keep it for the next pass. The file is hashed again
  // here rather than before the upload, which hashes it itself: a file changed in between gives a
  // job id the service does not know, and the next push then uploads afresh.
  auto hash = hash_of(file);
  if (!hash) return hash.failure();
  const PendingUpload kept{record.path, upload_id(record.path, *hash, record.remote_hash, day), *hash,
                           record.remote_hash, kPushStatusChecks};
  if (auto saved = engine.state()->save_pending_upload(kept); !saved) return saved.failure();
  return uploaded;
}

// Stores the state a successful write left: the file's hash now, the service's hash and seq, and
// the modification time only when the file did not change while it was hashed.
SyncStatus record_written(Engine& engine, const FileRecord& record, const std::filesystem::path& file,
                          const WriteResponse& written) {
  const std::int64_t before = file_mtime_ms(file);
  auto hash = attachment_files::hash_file(file);
  const std::int64_t after = file_mtime_ms(file);
  return engine.state()->upsert(FileRecord{record.path, hash ? *hash : std::string(), written.content_hash,
                                           written.seq, before == after ? settled_mtime_ms(after) : 0});
}

}  // namespace

SyncStatus Engine::push_one(const FileRecord& record) {
  auto moving = state_->folder_move_protected(record.path);
  if (!moving) return moving.failure();
  // The folder move replays it to the cloud; sending it under either name now would race that.
  if (*moving) return Unit{};
  if (record.local_hash.empty()) return push_deletion(*this, record);

  auto file = vault_file(*this, record.path);
  if (!file) return file.failure();
  auto written =
      is_markdown_path(record.path) ? push_page(*this, record) : push_attachment(*this, record, *file);
  if (!written) return written.failure();
  return record_written(*this, record, *file, *written);
}

}  // namespace noteloom::sync

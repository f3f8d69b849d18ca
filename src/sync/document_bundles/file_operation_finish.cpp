// The finish step of a copy or move. It runs in a fixed order whose every step accepts what an
// interrupted earlier run of it left (a "projecting" destination record, a destination page with
// the receipt's text, an operation archive with the source's bytes, a source already removed) and
// refuses everything else, so that no local text is ever written over.
#include <string>
#include <utility>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/file_operation.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle_disk.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/write_guard.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;

// Where the operation's files are: the destination and source pages and the operation archive.
struct OperationFiles {
  fs::path destination;
  fs::path source;
  fs::path archive;
};

// The source must still hold the bytes the operation began with, or (a move only) have been set
// aside with those bytes by an earlier attempt.
Status<SyncError> check_source(const LifecycleOperation& operation, const OperationFiles& files) {
  if (name_exists(files.source)) {
    auto equal = hashes_to(files.source, operation.disk_hash);
    if (!equal) return equal.failure();
    if (!*equal) {
      return fail(SyncError::other(
          "A newer local source was kept. The cloud result is retained in the operation receipt."));
    }
    return Unit{};
  }
  // An archive that cannot be read counts as unavailable, like a missing one.
  const auto archived = operation.kind == "move" && name_exists(files.archive)
                            ? hashes_to(files.archive, operation.disk_hash)
                            : SyncResult<bool>(false);
  if (!archived || !*archived) {
    return fail(SyncError::other(
        "The source or its operation archive is unavailable. The recovery bundle remains saved."));
  }
  return Unit{};
}

// A destination record may only be the "projecting" one an earlier attempt of this operation
// made; without one, nothing may lie at the destination.
Status<SyncError> check_destination(sqlite::Connection& connection, std::string_view actor,
                                    std::string_view destination, const Json& receipt,
                                    const OperationFiles& files) {
  auto existing = read_row(connection, destination);
  if (!existing) return existing.failure();
  if (*existing) {
    const DocumentBundle& earlier = **existing;
    const bool ours = earlier.actor_id == actor &&
                      earlier.document_id == text_member(member(receipt, "document"), "id").value_or("") &&
                      member(earlier.revision, "id") == member(member(receipt, "revision"), "id") &&
                      earlier.status == "projecting" && !earlier.pending && !earlier.inflight;
    if (!ours) {
      return fail(SyncError::other(
          "Another protected destination or newer draft was kept instead of overwriting it."));
    }
    return Unit{};
  }
  if (name_exists(files.destination)) {
    return fail(
        SyncError::other("A new local destination page was kept. The cloud result remains recoverable."));
  }
  return Unit{};
}

DocumentBundle destination_record(const DocumentBundle& source, std::string_view actor,
                                  std::string_view destination, const Json& receipt,
                                  const std::string& content_hash) {
  const Json& revision = member(receipt, "revision");
  DocumentBundle record;
  record.actor_id = std::string(actor);
  record.owner_id = std::string(actor);
  record.document_id = text_member(member(receipt, "document"), "id").value_or("");
  record.path = std::string(destination);
  record.revision = revision;
  record.version = source.lifecycle->kind == "move" ? source.version + 1 : 0;
  record.disk_hash = content_hash;
  record.acknowledged_revision_ids = {text_member(revision, "id").value_or("")};
  record.status = "projecting";
  return record;
}

// The destination page holds the receipt's text: created where nothing is, or already written
// by an earlier attempt.
Status<SyncError> write_destination(const fs::path& vault, std::string_view destination,
                                    const OperationFiles& files, const std::string& content,
                                    const std::string& content_hash, platform::FileOps& ops) {
  if (!name_exists(files.destination)) return create_projection(vault, destination, bytes_of(content), ops);
  auto equal = hashes_to(files.destination, content_hash);
  if (!equal) return equal.failure();
  if (!*equal) {
    return fail(SyncError::other("The destination changed during recovery; it was not overwritten."));
  }
  return Unit{};
}

// A move sets the old page aside in the operation archive (a second link to the same bytes) and
// then removes it; once the page is gone an earlier attempt did both.
Status<SyncError> retire_source(const LifecycleOperation& operation, const OperationFiles& files,
                                platform::FileOps& ops) {
  if (operation.kind != "move" || !name_exists(files.source)) return Unit{};
  if (!name_exists(files.archive)) {
    if (auto linked = io_status(ops.hard_link_no_replace(files.source, files.archive)); !linked)
      return linked;
    if (auto flushed = io_status(ops.sync_directory(files.archive.parent_path())); !flushed) return flushed;
  } else {
    auto equal = hashes_to(files.archive, operation.disk_hash);
    if (!equal) return equal.failure();
    if (!*equal) return fail(SyncError::other("The source archive differs. Both copies were kept."));
  }
  return remove_page(files.source, ops);
}

// The source record once the operation is done: the operation kept as its completion.
void complete_source(DocumentBundle& record) {
  LifecycleOperation& operation = *record.lifecycle;
  const bool moved = operation.kind == "move";
  record.completed_lifecycle = LifecycleCompletion{operation.kind, operation.request, operation.receipt};
  record.remote = moved ? operation.receipt : Json(nullptr);
  record.lifecycle.reset();
  record.version += 1;
  record.status = moved ? "moved" : "clean";
  record.error.reset();
}

}  // namespace

SyncResult<DocumentBundle> finish_file_operation(const fs::path& vault, std::string_view actor,
                                                 std::string_view path, const Json& receipt,
                                                 platform::FileOps& ops) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto stored = read_row(*connection, path);
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::other("Missing protected source journal."));
  DocumentBundle& record = **stored;
  if (!record.lifecycle) return fail(SyncError::other("Missing protected file operation."));
  if (record.actor_id != actor) return fail(SyncError::auth("The linked document account changed."));
  if (auto valid = validate_file_receipt(record, *record.lifecycle, receipt); !valid) return valid.failure();

  // Kept before anything else: from here on the request is never sent again.
  record.lifecycle->receipt = receipt;
  record.remote = receipt;
  if (auto persisted = persist(*connection, record); !persisted) return persisted.failure();

  const LifecycleOperation& operation = *record.lifecycle;
  const auto destination = text_member(operation.request, "path");
  if (!destination) return fail(SyncError::other("Missing file destination."));
  if (record.pending || record.inflight || record.version != operation.version) {
    return fail(
        SyncError::other("The cloud operation finished, and your newer local draft was kept for recovery."));
  }
  const auto content = text_member(member(receipt, "revision"), "content");
  if (!content) return fail(SyncError::other("Missing operation source."));
  const std::string content_hash = sha256_hex(*content);

  auto target = safe_path(vault, *destination);
  if (!target) return target.failure();
  auto source = safe_path(vault, record.path);
  if (!source) return source.failure();
  auto recovery = recovery_dir(vault);
  if (!recovery) return recovery.failure();
  const OperationFiles files{*target, *source, *recovery / (operation.archive_key + ".md")};

  if (auto checked = check_source(operation, files); !checked) return checked.failure();
  if (auto checked = check_destination(*connection, actor, *destination, receipt, files); !checked) {
    return checked.failure();
  }
  DocumentBundle copy = destination_record(record, actor, *destination, receipt, content_hash);
  if (auto persisted = persist(*connection, copy); !persisted) return persisted.failure();
  if (auto written = write_destination(vault, *destination, files, *content, content_hash, ops); !written) {
    return written.failure();
  }
  if (auto retired = retire_source(operation, files, ops); !retired) return retired.failure();

  complete_source(record);
  copy.status = "clean";
  // One transaction: no reader sees the source finished without the destination clean.
  auto committed = sqlite::in_immediate_transaction(*connection, [&]() -> sqlite::SyncStatus {
    if (auto done = persist(*connection, record); !done) return done;
    return persist(*connection, copy);
  });
  if (!committed) return committed.failure();
  return copy;
}

}  // namespace noteloom::sync::document_bundles

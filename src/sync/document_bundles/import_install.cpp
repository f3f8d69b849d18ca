// Installing a confirmed import (import_journal.h).
#include <optional>
#include <string>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/file_name_stamp.h"
#include "sync/document_bundles/import_journal.h"
#include "sync/document_bundles/import_payloads.h"
#include "sync/document_bundles/import_target.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle_disk.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/write_guard.h"
#include "sync/document_routes/document_routes.h"
#include "vault/unicode_text.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;

// Brings a confirmed cloud import into the vault as a record, a page and a receipt. install_import
// checks the answer first, then any record and page already at the path, and only then saves. The
// record is written before its page and the import intent becomes a receipt last, so a call that
// stopped midway can be repeated. A differing local page is left in place: its text goes to a
// recovery file and the record becomes a conflict.
constexpr std::size_t kMaxContentBytes = 1'000'000;
constexpr std::size_t kMaxMetadataBytes = 200'000;

constexpr const char* kChanged =
    "The confirmed imported document changed. Its cloud version was kept; no local source was "
    "overwritten.";

// Whether the answer is the confirmed document the caller names, in full.
SyncResult<bool> confirms(const Json& answer, std::string_view actor, std::string_view path,
                          std::string_view document_id, std::string_view revision_id,
                          const std::string& content, const std::string& content_hash) {
  const Json& document = member(answer, "document");
  const Json& revision = member(answer, "revision");
  // content_hash was computed here from the received text, so an answer whose text does not fit
  // its own contentHash is refused even when every id agrees.
  const bool named =
      document_routes::valid_export_id(document_id) && document_routes::valid_revision_id(revision_id) &&
      is_text_equal(member(document, "id"), document_id) &&
      is_text_equal(member(document, "ownerId"), actor) && is_text_equal(member(document, "path"), path) &&
      is_text_equal(member(document, "revisionId"), revision_id) && member(document, "trashedAt").is_null() &&
      is_text_equal(member(revision, "id"), revision_id) &&
      is_text_equal(member(revision, "documentId"), document_id) &&
      is_text_equal(member(revision, "contentHash"), content_hash) && content.size() <= kMaxContentBytes;
  // A mismatch is a plain false, which install_import reports as a changed document. A failure is
  // returned only when the metadata cannot be encoded.
  if (!named) return false;
  auto metadata = compact_import_json(member(revision, "metadata"));
  if (!metadata) return metadata.failure();
  // The limit applies to the compact encoding, so spacing in the answer does not count. Exactly
  // 200,000 bytes still pass.
  return metadata->size() <= kMaxMetadataBytes;
}

// A record at the path that belongs to something else than an earlier install of this import.
bool occupies(const DocumentBundle& record, std::string_view actor, std::string_view document_id,
              std::string_view revision_id) {
  // The three accepted statuses are the ones install_import itself writes, which lets a repeated
  // call continue from its own earlier result. Pending, inflight or lifecycle work blocks the
  // install whatever the status is.
  return record.actor_id != actor || record.document_id != document_id ||
         !is_text_equal(member(record.revision, "id"), revision_id) || record.pending || record.inflight ||
         record.lifecycle ||
         (record.status != "projecting" && record.status != "conflict" && record.status != "clean");
}

DocumentBundle installed_record(std::string_view actor, std::string_view path, std::string_view document_id,
                                std::string_view revision_id, const Json& revision, const std::string& hash) {
  DocumentBundle record;
  record.actor_id = std::string(actor);
  record.owner_id = std::string(actor);
  record.document_id = std::string(document_id);
  record.path = std::string(path);
  record.revision = revision;
  record.version = 0;
  record.disk_hash = hash;
  record.acknowledged_revision_ids = {std::string(revision_id)};
  record.status = "projecting";
  return record;
}

// Keeps the local page's text beside the install: the record, with the whole answer and that
// text as `remote`, goes into a new recovery file before the record is written.
sqlite::SyncStatus keep_local_source(const fs::path& vault, DocumentBundle& record, const Json& answer,
                                     const std::string& local, platform::FileOps& ops) {
  record.error = "The cloud import completed, and a different local source was kept for recovery.";
  // The text is made valid UTF-8 for the JSON, which may alter invalid bytes. The hash on the next
  // line is taken from the original bytes, so it describes the page as it lies on disk.
  record.remote = Json{{"imported", answer}, {"localMarkdown", vault::to_utf8_lossy(local)}};
  record.disk_hash = sha256_hex(local);
  auto folder = recovery_dir(vault);
  if (!folder) return folder.failure();
  auto text = record.indented();
  if (!text) return text.failure();
  // The time in nanoseconds gives each attempt its own file name, so a repeated conflict does not
  // reuse the name of an earlier recovery file.
  const std::string name =
      "import-" + record.document_id + "-" + std::to_string(nanos_since_epoch()) + ".json";
  return write_recovery_file(*folder, name, bytes_of(*text), ops);
}

// Turns the account's intent for `path` into a receipt, in one transaction. No intent: the
// receipt was written by an earlier install.
sqlite::SyncStatus write_receipt(sqlite::Connection& connection, std::string_view actor,
                                 std::string_view path, std::string_view document_id,
                                 std::string_view revision_id) {
  // Declared outside the block so that the intent outlives the statement that read it; the
  // statement's scope ends before the transaction below begins.
  std::optional<Json> intent;
  {
    auto stmt =
        connection.query("SELECT payload FROM document_import_intents WHERE path=? AND actor=?", path, actor);
    if (!stmt) return stmt.failure();
    auto row = stmt->step();
    if (!row) return row.failure();
    if (!*row) return Unit{};
    auto stored = read_import_payload(stmt->column_text(0), "A stored import intent");
    if (!stored) return stored.failure();
    intent = std::move(*stored);
  }
  const std::string request_id = text_member(*intent, "requestId").value_or("");
  auto payload = compact_import_json(Json{{"documentId", std::string(document_id)},
                                          {"intent", *intent},
                                          {"revisionId", std::string(revision_id)}});
  if (!payload) return payload.failure();
  // Inserting the receipt and deleting the intent succeed or fail together, so an interruption
  // cannot lose the intent without leaving a receipt.
  return sqlite::in_immediate_transaction(connection, [&]() -> sqlite::SyncStatus {
    // A receipt already stored for this account and request id is kept unchanged, and the intent
    // is still deleted afterwards.
    if (auto inserted = connection.run(
            "INSERT INTO document_import_receipts(actor,request_id,path,payload) VALUES(?,?,?,?) "
            "ON CONFLICT(actor,request_id) DO NOTHING",
            actor, request_id, path, *payload);
        !inserted) {
      return inserted;
    }
    return connection.run("DELETE FROM document_import_intents WHERE path=? AND actor=?", path, actor);
  });
}

}  // namespace

SyncResult<DocumentBundle> install_import(const fs::path& vault, std::string_view actor,
                                          std::string_view path, std::string_view document_id,
                                          std::string_view revision_id, const Json& answer,
                                          platform::FileOps& ops) {
  // Held until return, so the checks on the record and page and the writes that rely on them fall
  // under one lock.
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  const Json& revision = member(answer, "revision");
  auto content = text_member(revision, "content");
  if (!content) return fail(SyncError::other("The imported source is unavailable."));
  const std::string content_hash = sha256_hex(*content);
  auto confirmed = confirms(answer, actor, path, document_id, revision_id, *content, content_hash);
  if (!confirmed) return confirmed.failure();
  if (!*confirmed) return fail(SyncError::other(kChanged));

  auto target = import_path(vault, path, FolderCreation::kCreate, ops);
  if (!target) return target.failure();
  auto existing = read_row(*connection, path);
  if (!existing) return existing.failure();
  if (*existing && occupies(**existing, actor, document_id, revision_id)) {
    return fail(SyncError::other(
        "A different protected document or newer draft occupies this path. Both cloud and local documents "
        "were kept."));
  }

  // Empty means that no page exists. A page of zero bytes is still a local page and is compared
  // like any other.
  std::optional<std::string> local;
  if (name_exists(*target)) {
    auto bytes = read_page_bytes(*target);
    if (!bytes) return bytes.failure();
    local = std::move(*bytes);
  }
  // A page with the same hash is still kept as local when no record exists, since nothing shows
  // that an earlier install wrote it. With a record and an equal hash the result is false and the
  // page is adopted; with no page it is false and the page gets created.
  const bool keep_local = local && (sha256_hex(*local) != content_hash || !*existing);

  DocumentBundle record;
  // An earlier record keeps its version and acknowledged revisions; only the revision is replaced
  // by the one in the answer.
  if (*existing) {
    record = std::move(**existing);
    record.revision = revision;
  } else {
    record = installed_record(actor, path, document_id, revision_id, revision, content_hash);
  }
  record.status = keep_local ? "conflict" : "projecting";
  if (keep_local) {
    if (auto kept = keep_local_source(vault, record, answer, *local, ops); !kept) return kept.failure();
  }
  // Saved before the page is created. If the run stops in between, the record left behind is
  // "projecting", which occupies accepts on the next call.
  if (auto persisted = persist(*connection, record); !persisted) return persisted.failure();

  if (!keep_local) {
    // A page already there holds the content (it hashed equal and the record existed): nothing to write.
    const auto projected =
        local ? sqlite::SyncStatus(Unit{}) : create_projection(vault, path, bytes_of(*content), ops);
    // Success also clears the error and remote text that an earlier conflict may have left on the
    // record.
    if (projected) {
      record.disk_hash = content_hash;
      record.status = "clean";
      record.error.reset();
      record.remote = nullptr;
    } else {
      // A page that could not be created does not fail the call. The conflict is saved with the
      // reason, the receipt is still written, and the caller finds the outcome in the record's
      // status.
      record.status = "conflict";
      record.error = "The cloud document is protected, but its local projection could not be installed: " +
                     projected.error().display_text();
    }
    if (auto persisted = persist(*connection, record); !persisted) return persisted.failure();
  }

  // This runs for conflicts too, because the receipt confirms the import and not the state of the
  // page. If it fails, the record and page are already saved, and a repeated call can try the
  // receipt again.
  if (auto receipt = write_receipt(*connection, actor, path, document_id, revision_id); !receipt) {
    return receipt.failure();
  }
  return record;
}

}  // namespace noteloom::sync::document_bundles

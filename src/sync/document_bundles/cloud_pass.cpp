#include "sync/document_bundles/cloud_pass.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lib/sha256_hex.h"
#include "sync/document_bundles/cloud_pass_save.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/projection_recovery.h"
#include "sync/document_bundles/write_guard.h"

namespace noteloom::sync::document_bundles {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRemoteMoved = "The remote document moved or was trashed. Local content is retained.";
constexpr const char* kReceiptMismatch =
    "The saved receipt no longer matches the current document. Pending content and metadata were kept for "
    "recovery.";
constexpr const char* kExternalEdit = "External local edit detected; current disk and rich journal retained.";

// The cloud refused the save for good: the record goes to "conflict" rather than retrying.
bool definitive_refusal(const SyncError& error) {
  if (error.kind() == SyncErrorKind::kConflict) return true;
  if (error.kind() != SyncErrorKind::kApi) return false;
  return error.status() == 403 || error.status() == 404 || error.status() == 409;
}

SyncResult<std::string> read_page(const fs::path& vault, std::string_view path) {
  auto file = safe_path(vault, path);
  if (!file) return file.failure();
  return read_page_bytes(*file);
}

// A record as this pass last read or wrote it, and the database's data_version at that moment.
struct KnownRecord {
  DocumentBundle record;
  std::int64_t data_version = 0;
};

// What the local check leaves to send: the save in flight (PUT) or, without one, a read (GET).
struct Outbound {
  KnownRecord known;
  std::optional<InflightBundle> save;
};

// The record of `path` under WRITE_LOCK, which it holds until it goes away. The copy the pass
// already has is used when no other connection has committed since it was read (SQLite's
// data_version unchanged); otherwise the row is read again. Parsing the record three times per
// pass was the larger part of the pass's own cost.
class LockedRecord {
 public:
  static SyncResult<LockedRecord> open(sqlite::Connection& connection, std::string_view path,
                                       const KnownRecord& known) {
    LockedRecord locked(connection);
    auto version = connection.data_version();
    if (!version) return version.failure();
    locked.data_version_ = *version;
    if (*version == known.data_version) {
      locked.record_ = known.record;
      return locked;
    }
    auto row = read_row(connection, path);
    if (!row) return row.failure();
    locked.record_ = std::move(*row);
    return locked;
  }

  // None when the row is gone (the database was replaced under the pass); the pass skips it.
  std::optional<DocumentBundle>& record() { return record_; }
  sqlite::SyncStatus persist() { return document_bundles::persist(*connection_, *record_); }
  // The record as it now stands, for the step after the next request. REQUIRES: record().
  KnownRecord known() const { return {*record_, data_version_}; }

 private:
  explicit LockedRecord(sqlite::Connection& connection)
      : lock_(std::make_unique<WriteLockGuard>()), connection_(&connection) {}

  std::unique_ptr<WriteLockGuard> lock_;
  sqlite::Connection* connection_;
  std::optional<DocumentBundle> record_;
  std::int64_t data_version_ = 0;
};

class CloudPass {
 public:
  CloudPass(const fs::path& vault, std::string_view actor, const ApiClient& client)
      : vault_(vault), actor_(actor), client_(client) {}

  SyncResult<std::vector<std::string>> run() {
    SyncResult<std::vector<DocumentBundle>> records = [&]() -> SyncResult<std::vector<DocumentBundle>> {
      WriteLockGuard lock;
      // One connection for every step of the pass, used only under WRITE_LOCK and idle (no open
      // statement) while a request is out. A connection per step made SQLite create and remove
      // its write-ahead log around every record: seven times the cost of the requests themselves.
      auto connection = db(vault_);
      if (!connection) return connection.failure();
      connection_.emplace(std::move(*connection));
      // Taken before the listing, so that a commit in between can only make a copy look stale.
      auto version = connection_->data_version();
      if (!version) return version.failure();
      listed_version_ = *version;
      return list(vault_);
    }();
    if (!records) return records.failure();
    for (DocumentBundle& record : *records) {
      if (auto done = visit(KnownRecord{std::move(record), listed_version_}); !done) return done.failure();
    }
    return std::move(lines_);
  }

 private:
  void add_line(std::string_view path, std::string_view why) {
    lines_.push_back(std::string(path) + ": " + std::string(why));
  }

  sqlite::SyncStatus visit(const KnownRecord& listed) {
    const DocumentBundle& record = listed.record;
    if (record.actor_id != actor_) {
      add_line(record.path, "rich journal belongs to a different account");
    } else if (record.lifecycle) {
      if (auto synced = sync_lifecycle(vault_, actor_, record.path, client_); !synced)
        add_line(record.path, synced.error().display_text());
    } else if (record.status == "moved" || record.status == "trashed" || record.status == "projecting") {
      // The page left this record behind, or an operation holds it: nothing to reconcile.
    } else if (record.status == "conflict") {
      add_line(record.path, "rich document needs recovery");
    } else {
      auto outbound = check_and_project(record.path, listed);
      if (!outbound) return outbound.failure();
      if (!*outbound) return Unit{};
      if ((*outbound)->save) return send_save(record.path, (*outbound)->known, *(*outbound)->save);
      return refresh(record.path, (*outbound)->known);
    }
    return Unit{};
  }

  // The page against the record, the wanted text onto the page, the staged save into flight.
  // None when the record is done for this pass.
  SyncResult<std::optional<Outbound>> check_and_project(std::string_view path, const KnownRecord& listed) {
    auto locked = LockedRecord::open(*connection_, path, listed);
    if (!locked) return locked.failure();
    if (!locked->record()) return std::optional<Outbound>{};
    DocumentBundle& record = *locked->record();

    auto page = read_page(vault_, path);
    if (!page) {
      record.status = "conflict";
      record.error =
          "Local rich source unavailable: " + page.error().display_text() + ". Its journal is retained.";
      if (auto saved = locked->persist(); !saved) return saved.failure();
      add_line(path, "local source unavailable");
      return std::optional<Outbound>{};
    }
    if (const std::string page_hash = sha256_hex(*page); page_hash != record.disk_hash) {
      if (!landed_projection_hash(record, page_hash)) {
        record.status = "conflict";
        record.error = kExternalEdit;
        if (auto saved = locked->persist(); !saved) return saved.failure();
        add_line(path, "external local edit");
        return std::optional<Outbound>{};
      }
      // A projection renamed into place before a crash kept its record write from happening.
      record.disk_hash = page_hash;
      if (auto saved = locked->persist(); !saved) return saved.failure();
    }

    if (auto wanted = wanted_page_text(record)) {
      if (std::string wanted_hash = sha256_hex(*wanted); wanted_hash != record.disk_hash) {
        if (auto written = atomic_projection(vault_, path, bytes_of(*wanted)); !written)
          return written.failure();
        record.disk_hash = std::move(wanted_hash);
        if (auto saved = locked->persist(); !saved) return saved.failure();
      }
    }
    if (!record.inflight && record.pending) {
      record.inflight = InflightBundle{record.pending->version, save_request(record)};
      if (auto saved = locked->persist(); !saved) return saved.failure();
    }
    return std::optional<Outbound>(Outbound{locked->known(), record.inflight});
  }

  sqlite::SyncStatus send_save(std::string_view path, const KnownRecord& checked,
                               const InflightBundle& sent) {
    const std::string& document_id = checked.record.document_id;
    auto receipt = client_.documents_request("PUT", "/" + document_id, sent.request);
    if (!receipt) {
      const SyncError& failure = receipt.error();
      const bool refused = definitive_refusal(failure);
      std::optional<Json> remote;
      if (refused) {
        if (auto current = client_.documents_request("GET", "/" + document_id, Json()); current)
          remote = std::move(*current);
      }
      if (auto noted = note_error(vault_, path, failure.display_text(), remote, refused); !noted)
        return noted;
      add_line(path, failure.display_text());
      return Unit{};
    }

    auto locked = LockedRecord::open(*connection_, path, checked);
    if (!locked) return locked.failure();
    if (!locked->record()) return Unit{};
    DocumentBundle& record = *locked->record();
    if (receipt_matches(record, sent.request, *receipt)) {
      accept_receipt(record, sent.version, *receipt);
      return locked->persist();
    }
    record.status = "conflict";
    record.error = kReceiptMismatch;
    record.remote = std::move(*receipt);
    if (auto saved = locked->persist(); !saved) return saved;
    add_line(path, "stale or mismatched document receipt");
    return Unit{};
  }

  sqlite::SyncStatus refresh(std::string_view path, const KnownRecord& checked) {
    auto reply = client_.documents_request("GET", "/" + checked.record.document_id, Json());
    if (!reply) {
      const std::string failure = reply.error().display_text();
      if (auto noted = note_error(vault_, path, failure, std::nullopt, false); !noted) return noted;
      add_line(path, failure);
      return Unit{};
    }

    auto locked = LockedRecord::open(*connection_, path, checked);
    if (!locked) return locked.failure();
    if (!locked->record()) return Unit{};
    DocumentBundle& record = *locked->record();
    // A save staged while the read was out goes first; the next pass reads again after it.
    if (record.pending || record.inflight) return Unit{};

    const Json& document = member(*reply, "document");
    const Json& owner = member(document, "ownerId");
    const Json& remote_path = member(document, "path");
    if (!owner.is_string() || owner.get_ref<const std::string&>() != record.owner_id ||
        !remote_path.is_string() || remote_path.get_ref<const std::string&>() != record.path ||
        !member(document, "trashedAt").is_null()) {
      record.status = "conflict";
      record.error = kRemoteMoved;
      record.remote = std::move(*reply);
      return locked->persist();
    }
    const Json& revision = member(*reply, "revision");
    if (member(revision, "id") == member(record.revision, "id")) return Unit{};
    return adopt(*locked, path, std::move(*reply));
  }

  // A newer cloud revision: onto the page when the page is as the journal left it, else kept for
  // review. REQUIRES: `locked` holds the record of `path`.
  sqlite::SyncStatus adopt(LockedRecord& locked, std::string_view path, Json reply) {
    DocumentBundle& record = *locked.record();
    auto page = read_page(vault_, path);
    if (!page) return page.failure();
    if (sha256_hex(*page) != record.disk_hash) {
      record.status = "conflict";
      record.remote = std::move(reply);
      return locked.persist();
    }
    const Json& content = member(member(reply, "revision"), "content");
    if (!content.is_string()) {
      // Ending the whole pass here would hold back every later record and the feed's
      // acknowledgement until the cloud document changed; keep it for review like any refusal.
      const std::string failure = SyncError::other("Missing remote document content.").display_text();
      record.status = "conflict";
      record.error = failure;
      record.remote = std::move(reply);
      if (auto saved = locked.persist(); !saved) return saved;
      add_line(path, failure);
      return Unit{};
    }
    const std::string text = content.get<std::string>();
    record.revision = member(reply, "revision");
    if (auto saved = locked.persist(); !saved) return saved;
    if (auto written = atomic_projection(vault_, path, bytes_of(text)); !written) return written;
    record.disk_hash = sha256_hex(text);
    return locked.persist();
  }

  const fs::path& vault_;
  std::string actor_;
  const ApiClient& client_;
  std::optional<sqlite::Connection> connection_;
  std::int64_t listed_version_ = 0;
  std::vector<std::string> lines_;
};

}  // namespace

SyncResult<std::vector<std::string>> sync_all(const fs::path& vault, std::string_view actor,
                                              const ApiClient& client) {
  return CloudPass(vault, actor, client).run();
}

}  // namespace noteloom::sync::document_bundles

// Reserving an import target and matching receipts (import_journal.h).
#include <algorithm>
#include <array>
#include <string>

#include "sync/document_bundles/import_journal.h"
#include "sync/document_bundles/import_payloads.h"
#include "sync/document_bundles/import_target.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle_disk.h"
#include "sync/document_bundles/write_guard.h"

namespace noteloom::sync::document_bundles {
namespace {

constexpr const char* kInvalidFingerprint = "The confirmed import fingerprint is invalid.";

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Exactly 64 hex digits, in either case. The text is kept as it came, and intents are later
// compared as JSON, so the same hash in upper case and in lower case counts as two different
// fingerprints.
bool is_hash_text(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 64 && std::all_of(text.begin(), text.end(), is_hex_digit);
}

// 8 to 80 characters from letters, digits, "-" and "_": "import-1" has 8 and passes, "import1" has
// 7 and is refused.
bool is_request_id(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  const auto allowed = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  return text.size() >= 8 && text.size() <= 80 && std::all_of(text.begin(), text.end(), allowed);
}

// A JSON integer from 0 to 2^64 - 1: a fraction such as 3.0 or a negative number is not one.
bool is_generation(const Json& value) {
  // The parser stores a non-negative integer as unsigned; the signed test below admits a value of
  // 0 or more that was built from a signed C++ integer.
  if (value.is_number_unsigned()) return true;
  return value.is_number_integer() && value.get<std::int64_t>() >= 0;
}

bool is_format(const Json& value) {
  static constexpr std::array<std::string_view, 4> kFormats = {"docx", "epub", "odt", "rtf"};
  // The type test has to come first, because get_ref throws when the value is not a string. The
  // match is exact, so "DOCX" is refused.
  return value.is_string() &&
         std::find(kFormats.begin(), kFormats.end(), value.get_ref<const std::string&>()) != kFormats.end();
}

// The intent of `body` with its values copied as they came, or the fingerprint refusal.
SyncResult<Json> intent_of(const Json& body) {
  const Json& request_id = member(body, "requestId");
  const Json& source_hash = member(body, "sourceHash");
  const Json& input_hash = member(body, "inputHash");
  const Json& generation = member(body, "sourceGeneration");
  const Json& format = member(body, "format");
  if (!is_request_id(request_id) || !is_hash_text(source_hash) || !is_hash_text(input_hash) ||
      !is_generation(generation) || !is_format(format)) {
    return fail(SyncError::other(kInvalidFingerprint));
  }
  // Just these six members are taken, so anything else in the body has no effect on whether two
  // requests count as the same import. A body without a usable path gets "", which import_path
  // refuses as an invalid path.
  return Json{{"format", format},
              {"inputHash", input_hash},
              {"path", text_member(body, "path").value_or("")},
              {"requestId", request_id},
              {"sourceGeneration", generation},
              {"sourceHash", source_hash}};
}

}  // namespace

SyncResult<bool> reserve_import(const std::filesystem::path& vault, std::string_view actor,
                                const Json& body) {
  // Held until the return, so that the lookups, the disk check and the insert act as one step
  // towards other holders of the lock. It is taken before the database is opened, as the lock
  // order demands.
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto intent = intent_of(body);
  if (!intent) return intent.failure();
  // Both names are references into the intent, which therefore must stay unchanged and alive until
  // the insert below.
  const std::string& path = (*intent)["path"].get_ref<const std::string&>();
  const std::string& request_id = (*intent)["requestId"].get_ref<const std::string&>();
  // A reservation makes no folders. This runs before the tables are read, so even a repeated call
  // is refused when the path no longer passes the target rules.
  auto target = import_path(vault, path, FolderCreation::kLeaveMissing);
  if (!target) return target.failure();

  {
    // Receipts are looked at before the intents and the disk: after an install the page exists, so
    // the occupied check further down would refuse a retry of a finished import instead of
    // answering false.
    auto receipt = connection->query(
        "SELECT payload FROM document_import_receipts WHERE actor=? AND request_id=?", actor, request_id);
    if (!receipt) return receipt.failure();
    auto row = receipt->step();
    if (!row) return row.failure();
    if (*row) {
      auto stored = read_import_payload(receipt->column_text(0), "A stored import receipt");
      if (!stored) return stored.failure();
      // The whole intent has to agree, not just the request id: the same id with sourceGeneration
      // 4 where the receipt holds 3 is refused.
      if (member(*stored, "intent") == *intent) return false;
      return fail(SyncError::other(
          "This import key belongs to a different file, path or review. Reselect the original file to "
          "resume."));
    }
  }
  {
    // The table's key is the path alone, so there is at most one row, and it may belong to another
    // account. That is why the actor is read and compared instead of being part of the WHERE
    // clause.
    auto reserved = connection->query("SELECT actor,payload FROM document_import_intents WHERE path=?", path);
    if (!reserved) return reserved.failure();
    auto row = reserved->step();
    if (!row) return row.failure();
    if (*row) {
      auto stored = read_import_payload(reserved->column_text(1), "A stored import intent");
      if (!stored) return stored.failure();
      // This answer has to come before is_protected: the pending intent itself makes the path
      // protected, so a repeated call would otherwise be refused because of its own reservation.
      if (reserved->column_text(0) == actor && *stored == *intent) return true;
      return fail(SyncError::other(
          "This path is reserved by a different import. The original pending import was retained."));
    }
  }

  auto guarded = is_protected(vault, path);
  if (!guarded) return guarded.failure();
  if (*guarded || name_exists(*target)) {
    return fail(SyncError::other(
        "A local page, draft or protected operation occupies the import path. It was not overwritten."));
  }
  auto payload = compact_import_json(*intent);
  if (!payload) return payload.failure();
  // A plain INSERT on purpose of the key: should a row for this path exist after all, the primary
  // key makes the statement fail and the earlier reservation stays as it is.
  if (auto inserted = connection->run("INSERT INTO document_import_intents(path,actor,payload) VALUES(?,?,?)",
                                      path, actor, *payload);
      !inserted) {
    return inserted.failure();
  }
  return true;
}

// Receipts are keyed by account and request id, so one path can have several of them, and the loop
// reads on until one names both ids. A receipt that cannot be read ends the search with its
// failure, even if a later row would have matched.
SyncResult<bool> import_receipt_matches(const std::filesystem::path& vault, std::string_view actor,
                                        std::string_view path, std::string_view document_id,
                                        std::string_view revision_id) {
  WriteLockGuard lock;
  auto connection = db(vault);
  if (!connection) return connection.failure();
  auto receipts =
      connection->query("SELECT payload FROM document_import_receipts WHERE actor=? AND path=?", actor, path);
  if (!receipts) return receipts.failure();
  for (;;) {
    auto row = receipts->step();
    if (!row) return row.failure();
    if (!*row) return false;
    auto stored = read_import_payload(receipts->column_text(0), "A stored import receipt");
    if (!stored) return stored.failure();
    // Both ids must come from the same receipt. A member that is absent compares unequal to any
    // id, the empty one included.
    if (text_member(*stored, "documentId") == document_id &&
        text_member(*stored, "revisionId") == revision_id) {
      return true;
    }
  }
}

}  // namespace noteloom::sync::document_bundles

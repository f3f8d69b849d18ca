/*
 * Turns a record's staged save into request JSON and settles the record from the reply.
 * save_request() leaves the record unchanged, receipt_matches() compares the reply with the record
 * and the sent JSON, and accept_receipt() changes the record without checking the reply itself, so
 * it must follow a successful match.
 */
#include "sync/document_bundles/cloud_pass_save.h"

#include "lib/sha256_hex.h"
#include "sync/document_bundles/json_members.h"

namespace noteloom::sync::document_bundles {
namespace {

bool string_equal(const Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}

}  // namespace

Json save_request(const DocumentBundle& record) {
  const Json& base = member(record.revision, "id");
  // A copy: the base goes into the request, not into the staged save.
  Json metadata = record.pending->metadata;
  if (metadata.is_object()) {
    auto rich = metadata.find("rich");
    if (rich != metadata.end() && rich->is_object()) (*rich)["baseRevision"] = base;
  }
  return Json{{"baseRevision", base},
              {"content", record.pending->content},
              {"idempotencyKey", record.pending->idempotency_key},
              {"metadata", std::move(metadata)}};
}

bool receipt_matches(const DocumentBundle& record, const Json& sent, const Json& receipt) {
  const Json& document = member(receipt, "document");
  const Json& revision = member(receipt, "revision");
  const Json& content = member(sent, "content");
  // Hashed here from the sent text, so a receipt repeating the content under another hash fails.
  const std::string sent_hash = sha256_hex(content.is_string() ? content.get_ref<const std::string&>() : "");
  return string_equal(member(document, "id"), record.document_id) &&
         string_equal(member(document, "ownerId"), record.owner_id) &&
         string_equal(member(document, "path"), record.path) && member(document, "trashedAt").is_null() &&
         member(document, "revisionId") == member(revision, "id") &&
         string_equal(member(revision, "documentId"), record.document_id) &&
         member(revision, "content") == content && member(revision, "metadata") == member(sent, "metadata") &&
         string_equal(member(revision, "contentHash"), sent_hash);
}

void accept_receipt(DocumentBundle& record, std::int64_t sent_version, const Json& receipt) {
  record.revision = member(receipt, "revision");
  record.inflight.reset();
  if (const Json& id = member(record.revision, "id"); id.is_string()) {
    auto& acknowledged = record.acknowledged_revision_ids;
    acknowledged.push_back(id.get<std::string>());
    // One id is added per call, so dropping one is enough: at 1024 ids the push makes 1025 and the
    // first goes.
    if (acknowledged.size() > kAcknowledgedRevisionLimit) acknowledged.erase(acknowledged.begin());
  }
  // With version 4 sent and 5 staged meanwhile, 5 > 4 keeps the new save for a request based on
  // the revision just accepted; with 4 still staged, the save is done.
  if (record.pending && record.pending->version > sent_version) {
    record.status = "pending";
  } else {
    record.pending.reset();
    record.status = "clean";
  }
  record.error.reset();
}

}  // namespace noteloom::sync::document_bundles

// The receipt check of a copy or move: the service's answer must carry the source's exact revision
// (text, hash, assets and formatting) to the destination, as the document the kind calls for.
#include <algorithm>
#include <cctype>

#include "sync/document_bundles/file_operation.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/staged_metadata.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_bundles {
namespace {

// Decides whether the service's answer to a copy or move can be accepted for the recorded
// operation, without changing the record. validate_file_receipt turns the yes or no of
// receipt_matches into a status, so a caller gets the same failure text whichever comparison
// failed. The id helpers test the JSON type before reading text, so a missing or mistyped id gives
// false.
bool is_uuid_text(const Json& value) {
  return value.is_string() && document_routes::valid_export_id(value.get_ref<const std::string&>());
}

// A revision id is UUID text or exactly 32 hexadecimal digits of either case.
bool is_revision_id(const Json& value) {
  if (is_uuid_text(value)) return true;
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Identity, owner and path are compared first, then what the kind demands, then the revision's
// contents. The first mismatch ends the check with false.
bool receipt_matches(const DocumentBundle& record, const LifecycleOperation& operation, const Json& receipt) {
  const Json& document = member(receipt, "document");
  const Json& revision = member(receipt, "revision");
  const Json& document_id = member(document, "id");
  const Json& revision_id = member(revision, "id");
  const Json& destination = member(operation.request, "path");
  const Json& owner = member(document, "ownerId");
  // This has to stay ahead of the get_ref calls on document_id and revision_id below, which throw
  // on a value that is not a string.
  if (!is_uuid_text(document_id) || !is_revision_id(revision_id)) return false;
  if (!owner.is_string() || owner.get_ref<const std::string&>() != record.owner_id) return false;
  if (!member(document, "trashedAt").is_null()) return false;
  if (member(document, "path") != destination || member(revision, "path") != destination) return false;
  if (member(document, "revisionId") != revision_id || member(revision, "documentId") != document_id) {
    return false;
  }

  const bool copy = operation.kind == "copy";
  const bool same_document = document_id.get_ref<const std::string&>() == record.document_id;
  if (copy) {
    // A copy needs a new document id and revision number 1. The integer test matters because 1.0
    // compares equal to Json(1) and would otherwise pass.
    const Json& number = member(revision, "number");
    if (same_document || !number.is_number_integer() || number != Json(1)) return false;
  } else if (operation.kind != "move" || !same_document) {
    return false;
  }

  for (const char* key : {"content", "contentHash", "manifest", "assetsStale"}) {
    if (member(revision, key) != member(record.revision, key)) return false;
  }
  // Metadata is compared with what file_metadata builds from the source's metadata and the
  // receipt's own ids, not with the source's metadata directly.
  return member(revision, "metadata") == file_metadata(member(record.revision, "metadata"),
                                                       document_id.get_ref<const std::string&>(),
                                                       revision_id.get_ref<const std::string&>(), copy);
}

}  // namespace

Status<SyncError> validate_file_receipt(const DocumentBundle& record, const LifecycleOperation& operation,
                                        const Json& receipt) {
  if (!receipt_matches(record, operation, receipt)) {
    return fail(SyncError::other(
        "The copy/move receipt does not match the exact source, formatting and approved assets. Both paths "
        "remain protected for recovery."));
  }
  return Unit{};
}

}  // namespace noteloom::sync::document_bundles

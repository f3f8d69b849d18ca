// The save request the journal's cloud pass builds from a staged save, and what it does with the
// service's receipt: the member checks that tie the receipt to what was sent, and the record
// changes when it matches. Pure functions over records; no lock, no I/O.
//
//   record.inflight = InflightBundle{record.pending->version, save_request(record)};
//   ...PUT...
//   if (receipt_matches(record, sent.request, receipt)) accept_receipt(record, sent.version, receipt);
#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/json.h"
#include "sync/document_bundles/document_bundle.h"

namespace noteloom::sync::document_bundles {

// Acknowledged revision ids kept per record; the oldest goes first.
inline constexpr std::size_t kAcknowledgedRevisionLimit = 1024;

// {baseRevision, content, idempotencyKey, metadata} from the staged save, with the record's
// revision id as the base (null without one), also inside `metadata.rich` when that is an object.
// REQUIRES: record.pending.
Json save_request(const DocumentBundle& record);

// Whether a PUT receipt names this record's document, owner and path, is not trashed, and carries
// exactly the content, metadata and content hash of `sent` as one consistent revision.
bool receipt_matches(const DocumentBundle& record, const Json& sent, const Json& receipt);

// Takes the receipt's revision as the accepted one and clears the save that was in flight; a save
// staged after it (a higher version than `sent_version`) stays pending.
void accept_receipt(DocumentBundle& record, std::int64_t sent_version, const Json& receipt);

}  // namespace noteloom::sync::document_bundles

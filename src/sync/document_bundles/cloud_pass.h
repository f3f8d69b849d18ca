// The journal's cloud pass: reconciles every journal record of the linked vault with the cloud
// documents service, once per sync pass, after the push and before the change feed is
// acknowledged.
//
// Per record it reports why the record is left alone (another account, a conflict awaiting
// recovery), continues a Trash, restore, copy or move under way, or checks the page file against
// the record, projects the record's text onto it, and then sends the staged save (PUT) or, with
// nothing staged, reads the document again (GET) and adopts a newer cloud revision.
//
//   auto lines = sync_all(engine.vault_root(), account_id, engine.client());
//   if (!lines) return lines.failure();  // the sync pass ends; the feed is not acknowledged
//   report.errors.insert(report.errors.end(), lines->begin(), lines->end());
//
// Problems of one record (a refused or failed request, a missing or edited page, a receipt that
// does not match, a newer revision without text) are kept on that record and come back as lines
// "{path}: {why}"; the pass goes on with the next record. Failures of the journal database, a
// projection or a page read while adopting a newer revision end the pass.
//
// Locking: the caller holds the engine's run lock. WRITE_LOCK is taken for the listing and for
// each local step and released before every request, so a stage may interleave; every reply is
// applied to the record as read again afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "sync/api/api_client.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

// One line per record that needs attention, in listing order.
// REQUIRES: the calling thread does not hold WRITE_LOCK.
SyncResult<std::vector<std::string>> sync_all(const std::filesystem::path& vault, std::string_view actor,
                                              const ApiClient& client);

}  // namespace noteloom::sync::document_bundles

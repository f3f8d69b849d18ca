// The web UI's way to the cloud documents service, which it cannot reach itself because it never
// holds the device token: a general proxy for the document screens, and the images of a saved
// revision for the rich editor. Neither reads nor writes the journal, and neither takes the
// engine's run lock or WRITE_LOCK, so both run beside sync passes and journal commands.
//
// Blocking (credential file, network); call from a worker thread.
#pragma once

#include <string>

#include "lib/json.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

// Forwards `method`, `path` (below "/documents") and `body` (null for none) for the account
// `expected_owner` of the linked vault, and answers the service's JSON unchanged. Saves of a
// document's content and copies or moves are refused first, whatever the account: only the journal
// may send them. The caller must still speak for the stored account, checked before anything is
// sent; the route allow-list and the body limit are the cloud client's.
SyncResult<Json> documents_request(const std::string& vault_path, const std::string& expected_owner,
                                   const std::string& method, const std::string& path, const Json& body);

// {content_base64, mime_type}: image `hash` of revision `revision_id` of document `document_id`,
// fetched through the session's client and checked against its hash. The session check runs
// before the request and again before the image is handed out.
SyncResult<Json> document_asset(const std::string& vault_path, const std::string& expected_actor,
                                const std::string& document_id, const std::string& revision_id,
                                const std::string& hash);

}  // namespace noteloom::sync::document_bundles

// The import journal: the local side of turning a DOCX, ODT, RTF or EPUB file into a journalled
// rich page through the cloud's conversion.
//
//   reserve_import          before the cloud request: reserves the target path for the account
//                           with an import intent, which the write guard counts as protected;
//   install_import          after the cloud confirmed the document: creates the page's record and
//                           its page file (never over an existing file; a differing local file is
//                           kept and a recovery file written) and turns the intent into a receipt;
//   import_receipt_matches  whether a receipt of the account at a path names a document revision.
//
//   auto reserved = reserve_import(vault, actor, body);    // true, or false: installed before
//   ... the conversion request, holding the engine's run lock throughout ...
//   auto record = install_import(vault, actor, path, document_id, revision_id, answer);
//
// An intent lives until an install of the same import removes it; a receipt is never changed or
// deleted, so a retry of the same request id is recognised and another fingerprint under that id
// is refused. An install cut short is taken up again by the next install of the same import.
//
// Locking: each function holds WRITE_LOCK from opening the database to its result (REQUIRES: the
// thread does not hold it) and makes no network request. Callers hold the engine's run lock
// around the whole exchange.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/json.h"
#include "platform/file_ops.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"

namespace noteloom::sync::document_bundles {

// Reserves the target `path` of the import request `body` ({format, inputHash, path, requestId,
// sourceGeneration, sourceHash}) for `actor`. True when the path is reserved for this import (now
// or by an earlier call with the same fingerprint); false when this import was installed already.
SyncResult<bool> reserve_import(const std::filesystem::path& vault, std::string_view actor, const Json& body);

// Installs the confirmed import `answer` ({document, revision}) of document `document_id` at
// revision `revision_id` as the record of `path`. Answers the record as stored: "clean" once the
// page holds the document; "conflict", with its `error` saying why, when a differing local page was
// kept or the page could not be written. `ops` carries the file steps.
SyncResult<DocumentBundle> install_import(const std::filesystem::path& vault, std::string_view actor,
                                          std::string_view path, std::string_view document_id,
                                          std::string_view revision_id, const Json& answer,
                                          platform::FileOps& ops = platform::default_file_ops());

// True when a receipt of `actor` at `path` names `document_id` and `revision_id`.
SyncResult<bool> import_receipt_matches(const std::filesystem::path& vault, std::string_view actor,
                                        std::string_view path, std::string_view document_id,
                                        std::string_view revision_id);

}  // namespace noteloom::sync::document_bundles

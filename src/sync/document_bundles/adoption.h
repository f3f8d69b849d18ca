// Adoption: a page takes a saved cloud document over, record and file.
//
// adopt_remote() rewrites the page's record from the resolved document (the reply of
// GET /documents/{id}) and overwrites the page file with the document's Markdown, provided the
// file still holds the bytes the caller hashed and the record (if any) has nothing of its own to
// lose. A page without a record becomes a rich page this way, at version 0.
//
//   auto run = engine.lock_run();
//   auto resolved = engine.client().documents_request("GET", "/" + id, nullptr);
//   auto record = adopt_remote(vault, actor, "notes/a.md", page_hash, *resolved);
//
// Every refusal comes before the first write. A failure of the projection or of the last record
// write leaves the adopted record with the old page's hash; reading the page and adopting again
// repairs it.
#pragma once

#include <filesystem>
#include <string_view>

#include "lib/json.h"
#include "platform/file_ops.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"

namespace noteloom::sync::document_bundles {

// The adopted record of `path`. Holds WRITE_LOCK for its whole run (REQUIRES: the thread does not
// hold it); makes no network request.
SyncResult<DocumentBundle> adopt_remote(const std::filesystem::path& vault, std::string_view actor,
                                        std::string_view path, std::string_view expected_hash,
                                        const Json& resolved,
                                        platform::FileOps& ops = platform::default_file_ops());

}  // namespace noteloom::sync::document_bundles

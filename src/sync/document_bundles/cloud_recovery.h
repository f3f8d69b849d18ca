// Cloud recovery: a record gives its local state up in favour of the cloud document.
//
// recover_cloud() first writes the record as it stands and the page's text into a new recovery
// file "{documentId}-{nanoseconds}.json" in ".noteloom/document-recovery", flushed with its folder,
// then returns the record to "clean" at the resolved document's revision, one version later, and
// overwrites the page file with the document's Markdown. The caller names the version and the
// page hash it reviewed; anything newer is refused.
//
//   auto run = engine.lock_run();
//   auto resolved = engine.client().documents_request("GET", "/" + record.document_id, nullptr);
//   auto recovered = recover_cloud(vault, actor, "notes/a.md", version, page_hash, *resolved);
//
// Every refusal comes before the first write. A failure after the recovery file leaves the file
// in place; a failure of the projection or of the last record write leaves the changed record
// with the old page's hash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "platform/file_ops.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"

namespace noteloom::sync::document_bundles {

// The recovered record of `path`. Holds WRITE_LOCK for its whole run (REQUIRES: the thread does
// not hold it); makes no network request.
SyncResult<DocumentBundle> recover_cloud(const std::filesystem::path& vault, std::string_view actor,
                                         std::string_view path, std::int64_t expected_version,
                                         std::string_view expected_disk_hash, const Json& resolved,
                                         platform::FileOps& ops = platform::default_file_ops());

// The cloud recovery file's text: {bundle, localMarkdown}, sorted and indented by two spaces, with
// invalid UTF-8 in the page replaced by U+FFFD. Pure.
std::string cloud_recovery_text(const DocumentBundle& record, const std::string& page_bytes);

}  // namespace noteloom::sync::document_bundles

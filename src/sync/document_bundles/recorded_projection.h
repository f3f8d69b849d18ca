// Replacing a journalled page with a new text so that a crash at any point is recognised on the
// next run: the record, still naming the page's current `diskHash`, is written first; then the
// page is replaced atomically; then the record takes the new text's hash and is written again. A
// crash between the last two steps leaves a page that projection_recovery.h takes as projected.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_ops.h"
#include "sync/document_bundles/document_bundle.h"
#include "sync/sqlite/sqlite_connection.h"

namespace noteloom::sync::document_bundles {

// Writes `record`, projects `content` onto the page at `path` through `atomic_projection`, then
// sets `record.disk_hash` to the content's hash and writes the record again. The caller holds
// WRITE_LOCK. The first failure is returned; `record` then may or may not hold the new hash.
sqlite::SyncStatus persist_and_project(sqlite::Connection& connection, const std::filesystem::path& vault,
                                       std::string_view path, DocumentBundle& record,
                                       const std::string& content, platform::FileOps& ops);

}  // namespace noteloom::sync::document_bundles

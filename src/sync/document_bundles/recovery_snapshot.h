// The recovery snapshot an operation's begin step writes under its fixed name "{archiveKey}.json"
// (Trash, restore, copy, move), written so that a begin killed while writing it can be run again
// with the same key.
#pragma once

#include <filesystem>
#include <string>

#include "platform/file_ops.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

// Writes the snapshot `text` as `name` in the recovery `folder` once. A begin killed after
// creating it (during its write, or before the record changed) left it whole or torn while the
// record stayed as it was, so the same call must write these very bytes: what is there is
// completed rather than the key refused for good. A file that does not begin with these bytes is
// refused as the io kind, as any existing file would be, and stays as it is.
Status<SyncError> keep_snapshot(const std::filesystem::path& folder, const std::string& name,
                                const std::string& text, platform::FileOps& ops);

}  // namespace noteloom::sync::document_bundles

// Reading a journalled page's file whole, as bytes: the journal compares and hashes pages byte for
// byte, so nothing here checks or changes the encoding. Thread-safe.
#pragma once

#include <filesystem>
#include <string>

#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

// The file's bytes; the io kind when it cannot be opened or read.
SyncResult<std::string> read_page_bytes(const std::filesystem::path& file);

}  // namespace noteloom::sync::document_bundles

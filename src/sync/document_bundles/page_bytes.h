// A journalled page's file read whole, as bytes, and a text handed to the file writers as bytes:
// the journal compares, hashes and writes pages byte for byte, so nothing here checks or changes
// the encoding. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

// The file's bytes; the io kind when it cannot be opened or read.
SyncResult<std::string> read_page_bytes(const std::filesystem::path& file);

// The text's bytes, as the projections and recovery files take them; valid while `text` is.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace noteloom::sync::document_bundles

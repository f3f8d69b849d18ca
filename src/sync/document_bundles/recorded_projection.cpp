#include "sync/document_bundles/recorded_projection.h"

#include "lib/sha256_hex.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/page_bytes.h"
#include "sync/document_bundles/write_guard.h"

namespace noteloom::sync::document_bundles {

sqlite::SyncStatus persist_and_project(sqlite::Connection& connection, const std::filesystem::path& vault,
                                       std::string_view path, DocumentBundle& record,
                                       const std::string& content, platform::FileOps& ops) {
  if (auto saved = persist(connection, record); !saved) return saved;
  if (auto projected = atomic_projection(vault, path, bytes_of(content), ops); !projected) return projected;
  record.disk_hash = sha256_hex(content);
  return persist(connection, record);
}

}  // namespace noteloom::sync::document_bundles

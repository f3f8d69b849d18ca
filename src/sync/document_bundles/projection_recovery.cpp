/*
 * Picks the text the journal wants on a page, a staged save before the accepted revision, and
 * tests a disk hash against it.
 */
#include "sync/document_bundles/projection_recovery.h"

#include "lib/sha256_hex.h"
#include "sync/document_bundles/json_members.h"

namespace noteloom::sync::document_bundles {

std::optional<std::string> wanted_page_text(const DocumentBundle& record) {
  if (record.pending) return record.pending->content;
  return text_member(record.revision, "content");
}

bool landed_projection_hash(const DocumentBundle& record, std::string_view disk_hash) {
  auto wanted = wanted_page_text(record);
  // With no wanted text, no hash matches.
  return wanted && sha256_hex(*wanted) == disk_hash;
}

}  // namespace noteloom::sync::document_bundles

// Recognises a page projection that landed before a crash could record it.
//
// A projection renames the new page text into place and only then writes the record's new
// `diskHash`. A crash between the two leaves the page holding exactly the text the journal wanted
// while the record still names the previous hash. Such a page is no outside edit: when its hash
// equals the hash of the record's wanted text, the caller takes it as projected, sets `diskHash`
// to it and goes on. Only an exact hash match counts.
//
//   if (page_hash != record.disk_hash && landed_projection_hash(record, page_hash)) record.disk_hash =
//   page_hash;
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sync/document_bundles/document_bundle.h"

namespace noteloom::sync::document_bundles {

// The text the record wants on its page: the staged save's content, else the accepted revision's
// `content` when that is a JSON string; none otherwise.
std::optional<std::string> wanted_page_text(const DocumentBundle& record);

// True when `disk_hash` (SHA-256 lower hex of the page's bytes) is the hash of the record's wanted
// text. Pure.
bool landed_projection_hash(const DocumentBundle& record, std::string_view disk_hash);

}  // namespace noteloom::sync::document_bundles

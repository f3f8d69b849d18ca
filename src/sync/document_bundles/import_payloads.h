// The JSON payloads of the import tables (intents and receipts): their compact text and reading
// them back. Pure.
#pragma once

#include <string>
#include <string_view>

#include "lib/bounded_json.h"
#include "lib/compact_json.h"
#include "lib/json.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

// `value` as compact JSON text (no whitespace, members in key order); the decode kind when a text
// in it is not valid UTF-8.
inline SyncResult<std::string> compact_import_json(const Json& value) {
  std::string out;
  if (!append_compact_json(out, value)) return fail(SyncError::decode("A JSON text is not valid UTF-8."));
  return out;
}

// The payload `text` of a row of the import tables; the decode kind when it does not read.
// `subject` names the row in the sentence ("A stored import receipt").
inline SyncResult<Json> read_import_payload(std::string_view text, std::string_view subject) {
  auto parsed = parse_bounded_json(text);
  if (!parsed) return fail(SyncError::decode(json_fault_text(parsed.error(), subject)));
  return std::move(*parsed);
}

}  // namespace noteloom::sync::document_bundles

#include "sync/document_bundles/staged_metadata.h"

#include "lib/compact_json.h"
#include "lib/sha256_hex.h"

namespace noteloom::sync::document_bundles {
namespace {

// True when `object` has member `key` holding a string equal to `expected`.
bool string_member_is(const Json& object, const char* key, std::string_view expected) {
  auto member = object.find(key);
  return member != object.end() && member->is_string() && member->get_ref<const std::string&>() == expected;
}

}  // namespace

SyncResult<std::string> compact_metadata(const Json& metadata) {
  std::string text;
  if (append_compact_json(text, metadata)) return text;
  try {
    return metadata.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    // The writer's message names a byte's position and value, never the text around it.
    return fail(SyncError::decode(e.what()));
  }
}

bool companion_matches(const Json& metadata, std::string_view document_id, std::string_view content) {
  if (!metadata.is_object()) return true;
  auto rich = metadata.find("rich");
  if (rich == metadata.end()) return true;
  return rich->is_object() && string_member_is(*rich, "documentId", document_id) &&
         string_member_is(*rich, "sourceMarkdown", content) &&
         string_member_is(*rich, "sourceHash", sha256_hex(content));
}

Json comparable_metadata(const Json& metadata) {
  Json copy = metadata;
  if (copy.is_object()) {
    if (auto rich = copy.find("rich"); rich != copy.end() && rich->is_object()) rich->erase("baseRevision");
  }
  return copy;
}

Json file_metadata(const Json& metadata, std::string_view document_id, std::string_view base_revision_id,
                   bool fresh) {
  Json copy = metadata;
  if (!copy.is_object()) return copy;
  auto rich = copy.find("rich");
  if (rich == copy.end()) return copy;
  if (rich->is_null()) *rich = Json::object();
  if (!rich->is_object()) return copy;
  (*rich)["documentId"] = std::string(document_id);
  (*rich)["baseRevision"] = std::string(base_revision_id);
  if (!fresh) return copy;
  (*rich)["comments"] = Json::array();
  if (auto detached = rich->find("detached"); detached != rich->end() && detached->is_array()) {
    Json kept = Json::array();
    for (const auto& item : *detached) {
      if (!item.is_object()) continue;  // an item that is no object has no previousNode
      auto previous = item.find("previousNode");
      if (previous == item.end() || previous->is_null()) continue;
      Json entry = item;
      entry.erase("comment");
      kept.push_back(std::move(entry));
    }
    *detached = std::move(kept);
  }
  return copy;
}

}  // namespace noteloom::sync::document_bundles

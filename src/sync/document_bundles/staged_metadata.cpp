#include "sync/document_bundles/staged_metadata.h"

#include <array>
#include <optional>

#include "lib/compact_json.h"
#include "lib/compact_json_reader.h"
#include "lib/sha256_hex.h"

namespace noteloom::sync::document_bundles {
namespace {

// True when `object` has member `key` holding a string equal to `expected`.
bool string_member_is(const Json& object, const char* key, std::string_view expected) {
  auto member = object.find(key);
  return member != object.end() && member->is_string() && member->get_ref<const std::string&>() == expected;
}

// Where the string whose opening quote is at `at` ends (past its closing quote), in valid JSON.
std::size_t past_string(std::string_view text, std::size_t at) {
  for (std::size_t quote = text.find('"', at + 1); quote != std::string_view::npos;
       quote = text.find('"', quote + 1)) {
    std::size_t backslashes = 0;
    while (text[quote - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
  }
  return text.size();
}

// Where the value that starts at `at` ends, in valid JSON: brackets are counted and strings
// skipped whole, nothing is checked.
std::size_t past_value(std::string_view text, std::size_t at) {
  std::size_t depth = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == '"') {
      at = past_string(text, at);
      if (depth == 0) return at;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++at;
    } else if (c == '}' || c == ']') {
      if (depth == 0) return at;
      ++at;
      if (--depth == 0) return at;
    } else if (c == ',' && depth == 0) {
      return at;
    } else {
      ++at;
    }
  }
  return at;
}

// The values of members `keys` of `object`, compact JSON text, in one pass over its members; all
// none when `object` is not an object. A compact text writes each key one way only, so keys are
// compared as written. Only the members' own texts are walked, and those only to skip them: a
// companion snapshot is large, and the text was written by the compact writer or the IPC reader.
template <std::size_t N>
std::array<std::optional<std::string_view>, N> compact_members(std::string_view object,
                                                               const std::array<std::string_view, N>& keys) {
  std::array<std::optional<std::string_view>, N> found;
  if (!object.starts_with('{')) return found;
  std::size_t at = 1;
  while (at < object.size() && object[at] == '"') {
    const std::size_t key_end = past_string(object, at);
    const std::string_view key = object.substr(at + 1, key_end - at - 2);
    const std::size_t value_end = past_value(object, key_end + 1);
    for (std::size_t i = 0; i < N; ++i) {
      if (key == keys[i]) found[i] = object.substr(key_end + 1, value_end - key_end - 1);
    }
    at = value_end + 1;  // past the comma, or the closing brace
  }
  return found;
}

// True when the compact text `value` is a string equal to `expected`.
bool compact_string_is(const std::optional<std::string_view>& value, std::string_view expected) {
  return value && value->starts_with('"') && decode_compact_string(*value) == expected;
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

bool companion_matches(CompactMetadata metadata, std::string_view document_id, std::string_view content) {
  if (!metadata.text.starts_with('{')) return true;
  const auto rich = compact_members<1>(metadata.text, {"rich"})[0];
  if (!rich) return true;
  const auto [id, source, hash] = compact_members<3>(*rich, {"documentId", "sourceMarkdown", "sourceHash"});
  return rich->starts_with('{') && compact_string_is(id, document_id) && compact_string_is(source, content) &&
         compact_string_is(hash, sha256_hex(content));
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

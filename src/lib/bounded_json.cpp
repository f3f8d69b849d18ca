#include "lib/bounded_json.h"

#include <utility>
#include <vector>

namespace noteloom {

std::string json_fault_text(JsonFault fault, std::string_view subject) {
  if (fault == JsonFault::kTooDeep) {
    return std::string(subject) + " nests deeper than " + std::to_string(kJsonDepthLimit) + " levels.";
  }
  return std::string(subject) + " is not valid JSON.";
}

Result<Json, JsonFault> parse_bounded_json(std::string_view text) {
  Json root;
  nlohmann::detail::json_sax_dom_parser<Json> builder(root, /*allow_exceptions_=*/false);
  DepthLimitedSax limited(builder);
  if (!Json::sax_parse(text, &limited)) return fail(limited.fault());
  return root;
}

bool nests_too_deep(const Json& value) {
  // Each entry: a value and the number of arrays and objects around it.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [item, enclosing] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    if (enclosing == kJsonDepthLimit) return true;
    for (const Json& child : *item) pending.emplace_back(&child, enclosing + 1);
  }
  return false;
}

}  // namespace noteloom

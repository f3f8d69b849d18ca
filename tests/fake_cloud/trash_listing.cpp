/*
 * Answers one page of a caller's trashed documents and keeps nothing between calls. The query is
 * checked first, then the matching documents past the cursor are collected, sorted by descending
 * key and cut to the limit. The cursor is the key of the last document shown, written as hex and
 * parsed back on the next call, so paging resumes by comparing keys and not by counting an offset.
 */
#include "fake_cloud/trash_listing.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <vector>

namespace noteloom::testing::documents {
namespace {

constexpr std::int64_t kDefaultLimit = 25;
constexpr std::int64_t kMaxLimit = 100;

// Where a document stands in the listing; larger keys come first.
using Position = std::tuple<std::string, std::int64_t>;  // trashedAt, trash order

// Needs trashed_at to be set; the listing filters out documents without it before calling this.
Position position_of(const Document& document) { return {*document.trashed_at, document.trash_order}; }

// A cursor is the hexadecimal text of "<trashedAt>\n<trash order>" of the last document listed.
std::string cursor_of(const Position& position) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string text = std::get<0>(position) + "\n" + std::to_string(std::get<1>(position));
  std::string out;
  // Unsigned, so that a byte above 0x7F still gives a table index from 0 to 15.
  for (unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out;
}

std::optional<std::int64_t> decimal(std::string_view text) {
  std::int64_t number = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Parsing stops at the first character that is no digit, so the end check is what refuses "12x".
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return number;
}

std::optional<Position> position_from(std::string_view cursor) {
  if (cursor.empty() || cursor.size() % 2 != 0) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < cursor.size(); i += 2) {
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(cursor.data() + i, cursor.data() + i + 2, value, 16);
    // Both characters must be hex digits; a pair such as "1g" would otherwise pass as 1.
    if (failure != std::errc() || end != cursor.data() + i + 2) return std::nullopt;
    text += static_cast<char>(value);
  }
  const auto newline = text.find('\n');
  // "6162" is valid hex but decodes to "ab", which has no separator, so it is refused here.
  if (newline == std::string::npos) return std::nullopt;
  const auto order = decimal(std::string_view(text).substr(newline + 1));
  if (!order) return std::nullopt;
  return Position{text.substr(0, newline), *order};
}

}  // namespace

FakeResponse trash_listing(const std::map<std::string, Document>& documents, const std::string& user_id,
                           const FakeRequest& request) {
  std::int64_t limit = kDefaultLimit;
  if (const auto text = request.query_param("limit")) {
    const auto number = decimal(*text);
    if (!number || *number < 1 || *number > kMaxLimit) {
      return error(400, "limit must be a number from 1 to 100.", "INVALID_QUERY");
    }
    limit = *number;
  }
  std::optional<Position> after;
  if (const auto cursor = request.query_param("cursor")) {
    after = position_from(*cursor);
    if (!after) return error(400, "The Trash cursor is invalid.", "INVALID_CURSOR");
  }

  std::vector<const Document*> trashed;
  for (const auto& [id, document] : documents) {
    if (document.owner_id != user_id || !document.trashed_at) continue;
    // Strictly smaller, so the document the cursor names is not listed twice; it need not be in
    // the Trash any more.
    if (after && !(position_of(document) < *after)) continue;
    trashed.push_back(&document);
  }
  std::sort(trashed.begin(), trashed.end(),
            [](const Document* a, const Document* b) { return position_of(*a) > position_of(*b); });

  Json listed = Json::array();
  const auto shown = std::min<std::size_t>(trashed.size(), static_cast<std::size_t>(limit));
  for (std::size_t i = 0; i < shown; ++i) {
    const Json answer = document_json(*trashed[i], "owner");
    listed.push_back({{"document", answer["document"]}, {"revision", answer["revision"]}});
  }
  // With 30 documents and a limit of 25, the cursor names index 24 and the next page holds 5 and a
  // null. The limit is at least 1, so shown - 1 is a valid index.
  const Json next =
      shown < trashed.size() ? Json(cursor_of(position_of(*trashed[shown - 1]))) : Json(nullptr);
  return FakeResponse::json({{"documents", std::move(listed)}, {"nextCursor", next}});
}

}  // namespace noteloom::testing::documents

/*
 * Answers list, read and restore requests on a document's revisions, which are kept oldest first.
 * List and read check the role before anything else, so a refused role gets 403 even with a bad
 * query or an unknown id. Restore takes no role: it checks the base revision, looks up the chosen
 * one, refuses the current one, and only then changes the document by appending.
 */
#include "fake_cloud/document_history.h"

#include <algorithm>
#include <charconv>

namespace noteloom::testing::documents {
namespace {

constexpr std::size_t kPageSize = 100;

bool reads_history(const std::string& role) { return role == "owner" || role == "editor"; }

FakeResponse history_forbidden() {
  return error(403, "Only the owner and editors can read earlier versions.", "FORBIDDEN");
}

// The `before` version number: nullopt when absent, 0 when it is not a positive decimal number.
std::optional<std::int64_t> before_of(const FakeRequest& request) {
  const auto text = request.query_param("before");
  if (!text) return std::nullopt;
  std::int64_t number = 0;
  const auto [end, failure] = std::from_chars(text->data(), text->data() + text->size(), number);
  // The end check rejects trailing text: "12x" parses as 12 but stops at the x. Empty text and
  // overflow set the error code.
  if (failure != std::errc() || end != text->data() + text->size() || number < 1) return 0;
  return number;
}

}  // namespace

FakeResponse revision_list(const Document& document, const std::string& role, const FakeRequest& request) {
  if (!reads_history(role)) return history_forbidden();
  const auto before = before_of(request);
  // An absent `before` is an empty optional, which never equals 0, so it passes as no limit.
  if (before == 0) return error(400, "before must be a positive version number.", "INVALID_QUERY");
  Json listed = Json::array();
  for (auto it = document.revisions.rbegin(); it != document.revisions.rend() && listed.size() < kPageSize;
       ++it) {
    // Skipped revisions don't count towards the page: with 150 revisions and before=51, 100 are
    // passed over and 50 to 1 are listed.
    if (before && it->number >= *before) continue;
    listed.push_back(
        {{"id", it->id}, {"number", it->number}, {"reason", it->reason}, {"created_at", it->created_at}});
  }
  return FakeResponse::json({{"revisions", std::move(listed)}});
}

FakeResponse revision_read(const Document& document, const std::string& role,
                           const std::string& revision_id) {
  if (!reads_history(role)) return history_forbidden();
  const auto found = std::find_if(document.revisions.begin(), document.revisions.end(),
                                  [&](const Revision& revision) { return revision.id == revision_id; });
  if (found == document.revisions.end()) return error(404, "The document has no such version.", "NOT_FOUND");
  return FakeResponse::json({{"revision", revision_json(document, *found)}});
}

FakeResponse version_restore(Document& document, const Json& body) {
  // Checked before the lookup, so a stale base answers 409 even when revisionId is unknown.
  if (body["baseRevision"] != Json(document.current().id)) {
    return error(409, "The document changed after the base revision.", "CONFLICT");
  }
  const auto chosen =
      std::find_if(document.revisions.begin(), document.revisions.end(),
                   [&](const Revision& revision) { return body["revisionId"] == revision.id; });
  if (chosen == document.revisions.end()) return error(404, "The document has no such version.", "NOT_FOUND");
  // A Trash restore sent again after the document left the Trash must not pass for a new version.
  if (chosen->id == document.current().id) {
    return error(409, "The document is not in the Trash, and this version is already its current one.",
                 "NOT_TRASHED");
  }
  // Copied first: appending may move the revisions.
  const Revision source = *chosen;
  append_revision(document, source.content, source.metadata, "restore:" + std::to_string(source.number));
  Revision& made = document.revisions.back();
  // The extra fields are not among the arguments of the append, so they are carried over here.
  made.extra = source.extra;
  // A restore brings back content, not location: the path stays the document's present one.
  if (made.extra.contains("path")) made.extra["path"] = document.path;
  return FakeResponse::json(document_json(document, "owner"));
}

}  // namespace noteloom::testing::documents

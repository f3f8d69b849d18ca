/*
 * Answers the review requests of one document and seeds annotations for tests. review_route picks
 * a handler by path and method; new comments and suggestions share annotate, which validates the
 * body and then runs the remaining checks and the store inside once, so a repeated key replays its
 * first answer. Accepting a suggestion appends a revision, which changes what counts as current.
 * Staleness is not stored: it is worked out against the current revision whenever an annotation is
 * turned into JSON. Seeding fills the same vectors without the role, key and base revision checks.
 */
#include "fake_cloud/document_review.h"

#include <algorithm>
#include <stdexcept>

#include "fake_cloud/cloud_state.h"

namespace noteloom::testing::documents {
namespace {

struct Anchor {
  std::string revision_id;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::string quote;

  Json to_json() const { return {{"revisionId", revision_id}, {"from", from}, {"to", to}, {"quote", quote}}; }
};

// Checks types before reading, since get would throw on a wrong one. A missing anchor arrives here
// as null and fails the object test, so callers have a single nullopt case to handle. Range order
// and bounds are left to utf16_range.
std::optional<Anchor> parse_anchor(const Json& anchor) {
  if (!anchor.is_object() || !is_text(anchor, "revisionId") || !is_text(anchor, "quote")) return std::nullopt;
  if (!anchor.contains("from") || !anchor["from"].is_number_integer() || !anchor.contains("to") ||
      !anchor["to"].is_number_integer()) {
    return std::nullopt;
  }
  return Anchor{anchor["revisionId"].get<std::string>(), anchor["from"].get<std::int64_t>(),
                anchor["to"].get<std::int64_t>(), anchor["quote"].get<std::string>()};
}

// The byte range of the anchor in `content` when that range holds the anchor's quote.
std::optional<ByteRange> located(const std::string& content, const Anchor& anchor) {
  // The offsets count UTF-16 units but compare and replace work on bytes, hence the conversion. An
  // empty range with an empty quote matches at any valid position, which is how an annotation on
  // the whole document or a pure insertion passes.
  const auto range = utf16_range(content, anchor.from, anchor.to);
  if (!range || content.compare(range->begin, range->end - range->begin, anchor.quote) != 0)
    return std::nullopt;
  return range;
}

bool takes_part(const std::string& role) {
  return role == "owner" || role == "editor" || role == "commenter";
}
bool reviews(const std::string& role) { return role == "owner" || role == "editor"; }

// Comparing with the current revision here means that a save makes older comments stale without
// touching them.
Json comment_json(const Document& document, const Comment& comment) {
  return {{"id", comment.id},
          {"actor_id", comment.actor_id},
          {"created_at", comment.created_at},
          {"stale", comment.anchor["revisionId"] != document.current().id},
          {"resolved", comment.resolved},
          {"anchor", comment.anchor},
          {"body", comment.body}};
}

// A reviewed suggestion is not reported as stale, however old its base revision is. Accepting one
// suggestion does make the other pending ones on the same revision stale, since the accept creates
// a new current revision.
Json suggestion_json(const Document& document, const Suggestion& suggestion) {
  return {{"id", suggestion.id},
          {"actor_id", suggestion.actor_id},
          {"created_at", suggestion.created_at},
          {"status", suggestion.status},
          {"stale", suggestion.status == "pending" && suggestion.base_revision != document.current().id},
          {"anchor", suggestion.anchor},
          {"replacement", suggestion.replacement},
          {"base_revision", suggestion.base_revision}};
}

FakeResponse stale(std::string text) { return error(409, std::move(text), "SUGGESTION_STALE"); }

// A new comment or suggestion from the body: the checks every annotation shares, then `make` with
// the checked anchor.
template <typename Make>
FakeResponse annotate(Document& document, const std::string& role, const std::string& kind, const Json& body,
                      const char* text_key, Make&& make) {
  const auto anchor = parse_anchor(body.value("anchor", Json()));
  // The key must be known to be text before once runs, because once reads it as a string without
  // checking.
  if (!is_text(body, text_key) || !anchor || !is_text(body, "baseRevision") ||
      !is_text(body, "idempotencyKey")) {
    return invalid_body(std::string("A ") + kind + " needs " + text_key +
                        ", anchor {revisionId, from, to, quote}, baseRevision and idempotencyKey.");
  }
  // The kind is part of the stored key, so the same idempotency key on a comment and on a
  // suggestion does not collide. Refusals returned from this lambda are not kept, so a client can
  // correct the request and send it again with the same key. A kept answer is returned without
  // running these checks, so a retry still succeeds after a later save has outdated its
  // baseRevision.
  return once(document, kind, body, [&] {
    if (!takes_part(role)) return error(403, "Your reader role cannot review this document.", "FORBIDDEN");
    if (document.trashed_at) return error(409, "The document is in the Trash.", "DOCUMENT_TRASHED");
    const std::string& current = document.current().id;
    // Both ids must name the current revision, because the quote is next looked up in the current
    // content.
    if (body["baseRevision"] != current || anchor->revision_id != current) {
      return error(409, "The document changed after the base revision.", "CONFLICT");
    }
    if (!located(document.current().content, *anchor)) {
      return error(409, "The anchored text is not in the current revision.", "ANCHOR_CHANGED");
    }
    return make(*anchor);
  });
}

// Takes no idempotency key: setting the same flag twice leaves the same state. The body is checked
// first, then the comment's existence, then the role, so an unknown id answers 404 whatever the
// role.
FakeResponse resolve_comment(Document& document, const std::string& user_id, const std::string& role,
                             const std::string& id, const Json& body) {
  if (!body.is_object() || !body.contains("resolved") || !body["resolved"].is_boolean()) {
    return invalid_body("A comment change needs resolved (true or false).");
  }
  auto found = std::find_if(document.comments.begin(), document.comments.end(),
                            [&](const Comment& comment) { return comment.id == id; });
  if (found == document.comments.end()) return error(404, "The document has no such comment.", "NOT_FOUND");
  // Owners and editors may change any comment, a commenter just those they wrote, and other roles
  // none.
  if (!takes_part(role) || (role == "commenter" && found->actor_id != user_id)) {
    return error(403, "Your role cannot resolve this comment.", "FORBIDDEN");
  }
  found->resolved = body["resolved"].get<bool>();
  return FakeResponse::json({{"comment", comment_json(document, *found)}});
}

FakeResponse review(Document& document, const std::string& role, const std::string& id, const Json& body) {
  const bool known_action =
      is_text(body, "action") && (body["action"] == "accept" || body["action"] == "reject");
  if (!known_action || !is_text(body, "baseRevision") || !is_text(body, "idempotencyKey")) {
    return invalid_body("A review needs action (accept or reject), baseRevision and idempotencyKey.");
  }
  // The checks run from role to Trash, existence, base revision and status. A second review that
  // names the current revision therefore gets SUGGESTION_STALE, while one that names an older
  // revision gets CONFLICT.
  return once(document, "review", body, [&] {
    if (!reviews(role)) return error(403, "This role cannot review suggestions.", "FORBIDDEN");
    if (document.trashed_at) return error(409, "The document is in the Trash.", "DOCUMENT_TRASHED");
    auto found = std::find_if(document.suggestions.begin(), document.suggestions.end(),
                              [&](const Suggestion& suggestion) { return suggestion.id == id; });
    if (found == document.suggestions.end()) {
      return error(404, "The document has no such suggestion.", "NOT_FOUND");
    }
    const Revision& current = document.current();
    if (body["baseRevision"] != current.id) {
      return error(409, "The document changed after the base revision.", "CONFLICT");
    }
    if (found->status != "pending") return stale("This suggestion was already reviewed.");
    if (body["action"] == "accept") {
      // The anchor is stored as JSON, so it is parsed and located again to get byte offsets. Both
      // stale exits come before any change, leaving the suggestion pending and open to a reject.
      const auto anchor = parse_anchor(found->anchor);
      const auto range = anchor ? located(current.content, *anchor) : std::nullopt;
      if (found->base_revision != current.id || !range)
        return stale("The document changed after this suggestion.");
      std::string content = current.content;
      // For "é 🙂 x" and units 2 to 4, bytes 3 to 7 are replaced; with "☺" the content becomes "é ☺
      // x".
      content.replace(range->begin, range->end - range->begin, found->replacement);
      // Copied before the append, which can reallocate the revisions and leave `current` dangling.
      // `found` points into the suggestions and stays valid.
      const Json extra = current.extra;
      append_revision(document, std::move(content), current.metadata, "suggestion:" + found->id);
      document.revisions.back().extra = extra;
    }
    // Set before the answer is built, so that the suggestion is shown with its final status and
    // not as stale. A reject reaches this line without comparing the suggestion's own base
    // revision.
    found->status = body["action"] == "accept" ? "accepted" : "rejected";
    Json answer = document_json(document, role);
    answer["suggestion"] = suggestion_json(document, *found);
    return FakeResponse::json(answer);
  });
}

// The seeded anchor: `quote` checked against (or taken from) the range of the revision's content.
Anchor seeded_anchor(const Document& document, const std::string& revision_id, std::int64_t from,
                     std::int64_t to, const std::optional<std::string>& quote) {
  // An empty id selects the current revision. A named older one is accepted too, which gives an
  // annotation that is stale from the start.
  const std::string id = revision_id.empty() ? document.current().id : revision_id;
  const auto revision = std::find_if(document.revisions.begin(), document.revisions.end(),
                                     [&](const Revision& r) { return r.id == id; });
  if (revision == document.revisions.end())
    throw std::invalid_argument("Document " + document.id + " has no revision " + id + ".");
  const auto range = utf16_range(revision->content, from, to);
  if (!range) throw std::invalid_argument("The anchor's range lies outside the revision's content.");
  // Without a given quote, the text of the range is used: units 2 to 4 of "é 🙂 x" give "🙂".
  return {id, from, to, quote.value_or(revision->content.substr(range->begin, range->end - range->begin))};
}

}  // namespace

FakeResponse review_route(Document& document, const std::string& user_id, const std::string& role,
                          const std::string& method, const std::vector<std::string>& parts,
                          const Json& body) {
  // parts[1] names the collection and parts[2] the comment or suggestion. The caller must pass at
  // least two parts, as this is read before the size is looked at.
  const std::string& collection = parts[1];
  if (parts.size() == 2 && collection == "annotations" && method == "GET") {
    return FakeResponse::json(annotations_json(document));
  }
  if (parts.size() == 2 && method == "POST" && (collection == "comments" || collection == "suggestions")) {
    // annotate reads fields with value(), which throws on JSON that is not an object.
    if (!body.is_object()) return invalid_body("The body must be a JSON object.");
    if (collection == "comments") {
      return annotate(document, role, "comment", body, "body", [&](const Anchor& anchor) {
        document.comments.push_back(
            {new_uuid(), user_id, now_iso(), anchor.to_json(), body["body"].get<std::string>(), false});
        return FakeResponse::json({{"comment", comment_json(document, document.comments.back())}});
      });
    }
    return annotate(document, role, "suggestion", body, "replacement", [&](const Anchor& anchor) {
      // The anchor's revision serves as the base revision, since annotate has already required
      // both to equal the current one.
      document.suggestions.push_back({new_uuid(), user_id, now_iso(), anchor.to_json(),
                                      body["replacement"].get<std::string>(), anchor.revision_id, "pending"});
      return FakeResponse::json({{"suggestion", suggestion_json(document, document.suggestions.back())}});
    });
  }
  if (parts.size() == 3 && collection == "comments" && method == "PUT") {
    return resolve_comment(document, user_id, role, parts[2], body);
  }
  if (parts.size() == 4 && collection == "suggestions" && parts[3] == "review" && method == "POST") {
    return body.is_object() ? review(document, role, parts[2], body)
                            : invalid_body("The body must be a JSON object.");
  }
  // A known path with an unsupported method also ends here, as a 404.
  return error(404, "No documents route has this method and path.", "NOT_FOUND");
}

Json seed_comment(Document& document, const std::string& actor_id, const FakeComment& comment) {
  const Anchor anchor = seeded_anchor(document, comment.revision_id, comment.from, comment.to, comment.quote);
  document.comments.push_back(
      {new_uuid(), actor_id, now_iso(), anchor.to_json(), comment.body, comment.resolved});
  return comment_json(document, document.comments.back());
}

Json seed_suggestion(Document& document, const std::string& actor_id, const FakeSuggestion& suggestion) {
  const auto& status = suggestion.status;
  // Checked before the anchor is resolved or anything is stored. Seeding as accepted just records
  // the status; no revision is made and the content stays as it was.
  if (status != "pending" && status != "accepted" && status != "rejected")
    throw std::invalid_argument("A suggestion's status must be pending, accepted or rejected.");
  const Anchor anchor =
      seeded_anchor(document, suggestion.revision_id, suggestion.from, suggestion.to, suggestion.quote);
  document.suggestions.push_back({new_uuid(), actor_id, now_iso(), anchor.to_json(), suggestion.replacement,
                                  anchor.revision_id, suggestion.status});
  return suggestion_json(document, document.suggestions.back());
}

Json annotations_json(const Document& document) {
  // Starting from array() makes an empty list serialize as [] instead of null.
  Json comments = Json::array();
  for (const auto& comment : document.comments) comments.push_back(comment_json(document, comment));
  Json suggestions = Json::array();
  for (const auto& suggestion : document.suggestions)
    suggestions.push_back(suggestion_json(document, suggestion));
  return {{"comments", std::move(comments)}, {"suggestions", std::move(suggestions)}};
}

}  // namespace noteloom::testing::documents

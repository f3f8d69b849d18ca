// A document's review: comments and suggested edits anchored to a revision's text, and the review
// that accepts a suggestion into a new revision or rejects it.
#pragma once

#include <string>
#include <vector>

#include "fake_cloud/document_records.h"
#include "fake_cloud/document_service.h"

namespace noteloom::testing::documents {

// The routes below /<id>, `parts` being the path's segments after the document id:
//   GET  /annotations          {comments, suggestions}, oldest first, for every role
//   POST /comments     {body, anchor, baseRevision, idempotencyKey}         -> {comment}
//   POST /suggestions  {replacement, anchor, baseRevision, idempotencyKey}  -> {suggestion}
//        commenters, editors and owners; 409 CONFLICT unless baseRevision is the current revision
//        and the anchor's revisionId; 409 ANCHOR_CHANGED unless the anchor's range of the content
//        holds its quote
//   PUT  /comments/<commentId> {resolved}  -> {comment}; editors and owners, commenters their own
//   POST /suggestions/<id>/review {action "accept"|"reject", baseRevision, idempotencyKey}
//        editors and owners -> the document answer with `suggestion`; an accept makes a revision
//        with the anchored range replaced, reason "suggestion:<id>"; 409 SUGGESTION_STALE for a
//        suggestion already reviewed, based on an older revision, or whose quote moved
// A comment is `stale` when its anchor names an older revision; a pending suggestion when its base
// revision is older. A repeated idempotency key answers the first answer again.
FakeResponse review_route(Document& document, const std::string& user_id, const std::string& role,
                          const std::string& method, const std::vector<std::string>& parts, const Json& body);

// Seeding: the stored comment or suggestion as the routes answer it. Throws std::invalid_argument
// for an unknown revision or a range outside its content.
Json seed_comment(Document& document, const std::string& actor_id, const FakeComment& comment);
Json seed_suggestion(Document& document, const std::string& actor_id, const FakeSuggestion& suggestion);
// {comments, suggestions} as GET /annotations answers them.
Json annotations_json(const Document& document);

}  // namespace noteloom::testing::documents

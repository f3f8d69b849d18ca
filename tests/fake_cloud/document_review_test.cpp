// Review through the real cloud client: comments and suggested edits anchored to the current
// revision's text (counted in UTF-16 units, as the web UI counts), idempotent keys, resolving, and
// the review that accepts a suggestion into a new revision or rejects it.
#include <gtest/gtest.h>

#include "fake_cloud/document_service_fixture.h"

namespace noteloom::testing {
namespace {

using sync::SyncErrorKind;

constexpr const char* kCommenter = "cy@example.test";
constexpr const char* kReader = "dee@example.test";
constexpr const char* kKey3 = "5d1e2f3a-0000-4000-8000-000000000003";
// "é" is one UTF-16 unit and three UTF-8 bytes' worth less; "🙂" is two units (a surrogate pair).
constexpr const char* kText = "é 🙂 x";

// Gives the tests a document whose current content is kText and which also has an older revision,
// so stale ids are at hand. The owner works through the fixture's own client; the commenter and
// the reader get theirs from client_for.
class DocumentReview : public DocumentService {
 protected:
  void SetUp() override {
    DocumentService::SetUp();
    cloud_.add_account({.email = kCommenter, .password = "pw"});
    cloud_.add_account({.email = kReader, .password = "pw"});
    // Adds the second revision, so an accept in a test makes number 3.
    cloud_.documents().save(kId, kText);
    cloud_.documents().grant(kId, kCommenter, "commenter");
    cloud_.documents().grant(kId, kReader, "reader");
  }

  // The revision id is read at the moment of the call. A body built before a save keeps the old
  // id, which matters wherever a test sends the same body again.
  Json anchor(std::int64_t from, std::int64_t to, const std::string& quote) {
    return {{"revisionId", current_revision()}, {"from", from}, {"to", to}, {"quote", quote}};
  }

  Json comment(const std::string& text, const Json& at, const char* key) {
    return {{"body", text}, {"anchor", at}, {"baseRevision", current_revision()}, {"idempotencyKey", key}};
  }

  Json suggestion(const std::string& replacement, const Json& at, const char* key) {
    return {{"replacement", replacement},
            {"anchor", at},
            {"baseRevision", current_revision()},
            {"idempotencyKey", key}};
  }

  // Names the document's current revision, not the one the suggestion was based on; the two differ
  // once a save has come between.
  Json review(const char* action, const char* key) {
    return {{"action", action}, {"baseRevision", current_revision()}, {"idempotencyKey", key}};
  }

  std::string route(const std::string& rest) { return std::string("/") + kId + rest; }

  // The owner's POST with its status and error code, which the cloud client folds into a conflict
  // for every 409.
  HttpAnswer owner_http(const std::string& path, const Json& body) {
    // route() starts at the document id, so the raw request adds the /documents prefix itself.
    return http("POST", "/documents" + path, body.dump());
  }
};

TEST_F(DocumentReview, ACommentAnchoredToAPassageIsPostedOncePerKey) {
  // In UTF-16 units kText has é at 0, a space at 1, the emoji at 2 and 3, a space at 4 and x at 5,
  // ending at 6. The range 2 to 4 is therefore exactly the emoji.
  const Json body = comment("Why?", anchor(2, 4, "🙂"), kKey1);
  auto posted = request("POST", route("/comments"), body);
  ASSERT_TRUE(posted.ok()) << posted.error().display_text();
  const Json& made = (*posted)["comment"];
  EXPECT_EQ(made["actor_id"], user_id_);
  EXPECT_EQ(made["body"], "Why?");
  EXPECT_EQ(made["anchor"], anchor(2, 4, "🙂"));
  EXPECT_EQ(made["stale"], false);
  EXPECT_EQ(made["resolved"], false);
  EXPECT_TRUE(made["id"].is_string() && made["created_at"].is_string());
  // Equality covers id and created_at as well, so the retry must return the kept answer and not a
  // second comment.
  EXPECT_EQ(*request("POST", route("/comments"), body), *posted);  // a retry with the key

  // A comment on the whole document has an empty anchor; a commenter may post too.
  auto whole = client_for(kCommenter)
                   .documents_request("POST", route("/comments"), comment("Nice.", anchor(0, 0, ""), kKey2));
  ASSERT_TRUE(whole.ok()) << whole.error().display_text();
  const Json listed = *request("GET", route("/annotations"));
  // Two, not three: the retry above stored nothing.
  ASSERT_EQ(listed["comments"].size(), 2u);
  EXPECT_EQ(listed["comments"][0], made);
  EXPECT_EQ(listed["suggestions"], Json::array());

  // A later revision leaves both comments on an earlier version.
  cloud_.documents().save(kId, "changed");
  // Nothing rewrites the comments on a save; the flag flips because it is computed when they are
  // listed.
  const Json later = *request("GET", route("/annotations"));
  for (const auto& seen : later["comments"]) EXPECT_EQ(seen["stale"], true);
}

TEST_F(DocumentReview, RefusesAnAnchorThatDoesNotFitTheCurrentRevision) {
  const std::string current = current_revision();
  // The revision from before SetUp's save, used as the outdated one.
  const std::string first = cloud_.documents().revisions(kId)[0]["id"];
  // A status of 0 means that just the error kind is compared, as the client reports a 409 as a
  // conflict. The cases share one key, which works because refused requests do not use it up.
  struct Case {
    const char* what;
    bool as_reader;
    Json body;
    SyncErrorKind kind;
    int status;
  } cases[] = {
      {"the quote of another range", false, comment("c", anchor(0, 1, "x"), kKey1), SyncErrorKind::kConflict,
       0},
      {"a bound inside a surrogate pair", false, comment("c", anchor(3, 4, "🙂"), kKey1),
       SyncErrorKind::kConflict, 0},
      {"a range past the end", false, comment("c", anchor(5, 7, "x"), kKey1), SyncErrorKind::kConflict, 0},
      {"an anchor of an older revision", false,
       comment("c", {{"revisionId", first}, {"from", 0}, {"to", 0}, {"quote", ""}}, kKey1),
       SyncErrorKind::kConflict, 0},
      {"a stale base revision",
       false,
       {{"body", "c"}, {"anchor", anchor(0, 0, "")}, {"baseRevision", first}, {"idempotencyKey", kKey1}},
       SyncErrorKind::kConflict,
       0},
      {"an anchor without a quote", false,
       comment("c", {{"revisionId", current}, {"from", 0}, {"to", 0}}, kKey1), SyncErrorKind::kApi, 400},
      {"no body",
       false,
       {{"anchor", anchor(0, 0, "")}, {"baseRevision", current}, {"idempotencyKey", kKey1}},
       SyncErrorKind::kApi,
       400},
      {"a reader", true, comment("c", anchor(0, 0, ""), kKey1), SyncErrorKind::kApi, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = c.as_reader ? client_for(kReader).documents_request("POST", route("/comments"), c.body)
                               : request("POST", route("/comments"), c.body);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), c.kind) << refused.error().display_text();
    if (c.status) {
      EXPECT_EQ(refused.error().status(), c.status);
    }
  }
  // The range at the end, after the pair, fits.
  EXPECT_TRUE(request("POST", route("/comments"), comment("c", anchor(5, 6, "x"), kKey1)).ok());
  // Exactly one comment shows that no refused case stored anything before failing.
  EXPECT_EQ((*request("GET", route("/annotations")))["comments"].size(), 1u);
}

TEST_F(DocumentReview, CommentersResolveOnlyTheirOwnComments) {
  auto commenter = client_for(kCommenter);
  // One comment from each author, so that the commenter's right to resolve can be tested on both
  // sides.
  const std::string own = (*commenter.documents_request(
      "POST", route("/comments"), comment("mine", anchor(0, 0, ""), kKey1)))["comment"]["id"];
  const std::string owners =
      (*request("POST", route("/comments"), comment("owner's", anchor(0, 0, ""), kKey2)))["comment"]["id"];
  auto resolved = commenter.documents_request("PUT", route("/comments/" + own), {{"resolved", true}});
  ASSERT_TRUE(resolved.ok()) << resolved.error().display_text();
  EXPECT_EQ((*resolved)["comment"]["resolved"], true);

  // Each case stops at a different check or role: the body gives 400, the lookup 404 and the role
  // 403. The reader is refused even for a change back to unresolved.
  struct Case {
    const char* what;
    sync::ApiClient client;
    std::string id;
    Json body;
    int status;
  } cases[] = {
      {"a commenter on the owner's", commenter, owners, {{"resolved", true}}, 403},
      {"a reader on their own document's", client_for(kReader), own, {{"resolved", false}}, 403},
      {"an unknown comment", *client_, "0b7c6f7e-0000-4000-8000-00000000ffff", {{"resolved", true}}, 404},
      {"a resolved that is no boolean", *client_, own, {{"resolved", "yes"}}, 400},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = c.client.documents_request("PUT", route("/comments/" + c.id), c.body);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().status(), c.status);
  }
  // The owner reopens anyone's.
  auto reopened = request("PUT", route("/comments/" + own), {{"resolved", false}});
  ASSERT_TRUE(reopened.ok()) << reopened.error().display_text();
  EXPECT_EQ((*reopened)["comment"]["resolved"], false);
}

TEST_F(DocumentReview, AcceptingASuggestionReplacesItsRangeInANewRevision) {
  // A commenter may suggest but not review, so the accept below comes from the owner.
  auto posted =
      client_for(kCommenter)
          .documents_request("POST", route("/suggestions"), suggestion("☺", anchor(2, 4, "🙂"), kKey1));
  ASSERT_TRUE(posted.ok()) << posted.error().display_text();
  const Json& made = (*posted)["suggestion"];
  EXPECT_EQ(made["status"], "pending");
  EXPECT_EQ(made["stale"], false);
  EXPECT_EQ(made["base_revision"], current_revision());
  EXPECT_EQ(made["replacement"], "☺");
  const std::string id = made["id"];

  // Kept in a variable because the accept changes the current revision; calling review() again
  // would build a different body.
  const Json body = review("accept", kKey2);
  auto accepted = request("POST", route("/suggestions/" + id + "/review"), body);
  ASSERT_TRUE(accepted.ok()) << accepted.error().display_text();
  // The four bytes of the emoji give way to the three of the replacement, with the text on both
  // sides untouched.
  EXPECT_EQ((*accepted)["revision"]["content"], "é ☺ x");
  EXPECT_EQ((*accepted)["revision"]["reason"], "suggestion:" + id);
  EXPECT_EQ((*accepted)["revision"]["number"], 3);
  EXPECT_EQ((*accepted)["suggestion"]["status"], "accepted");
  EXPECT_EQ((*accepted)["document"]["revisionId"], (*accepted)["revision"]["id"]);
  // The body now names an outdated base revision. Without the kept answer this would be a
  // CONFLICT, and the count below confirms that no fourth revision appeared.
  EXPECT_EQ(*request("POST", route("/suggestions/" + id + "/review"), body), *accepted);  // the same key
  EXPECT_EQ(cloud_.documents().revisions(kId).size(), 3u);

  // A new key avoids the replay, and review() picks up the new current revision. The request thus
  // passes the base revision check and is refused for the suggestion's status.
  const HttpAnswer again = owner_http(route("/suggestions/" + id + "/review"), review("reject", kKey3));
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(Json::parse(again.body)["code"], "SUGGESTION_STALE");
}

TEST_F(DocumentReview, AStaleSuggestionCannotBeAcceptedButCanBeRejected) {
  // An empty range at 0 still fits after the save below, so the later refusal rests on the
  // suggestion's base revision alone and not on a moved quote.
  const Json insertion = suggestion("new ", anchor(0, 0, ""), kKey1);
  const std::string id = (*request("POST", route("/suggestions"), insertion))["suggestion"]["id"];
  cloud_.documents().save(kId, kText + std::string("!"));
  EXPECT_EQ((*request("GET", route("/annotations")))["suggestions"][0]["stale"], true);

  // The commenter's case goes through the cloud client and compares just the status, so its code
  // stays blank. The others use raw HTTP, where the two kinds of 409 can be told apart by code.
  struct Case {
    const char* what;
    bool as_commenter;
    Json body;
    int status;
    const char* code;
  } cases[] = {
      {"a commenter reviewing", true, review("accept", kKey2), 403, ""},
      {"a stale suggestion", false, review("accept", kKey2), 409, "SUGGESTION_STALE"},
      {"a stale base revision",
       false,
       {{"action", "reject"},
        {"baseRevision", cloud_.documents().revisions(kId)[0]["id"]},
        {"idempotencyKey", kKey2}},
       409,
       "CONFLICT"},
      {"an unknown action", false, review("merge", kKey2), 400, "INVALID_BODY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string review_route = route("/suggestions/" + id + "/review");
    if (c.as_commenter) {
      auto refused = client_for(kCommenter).documents_request("POST", review_route, c.body);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error().status(), c.status);
      continue;
    }
    const HttpAnswer refused = owner_http(review_route, c.body);
    EXPECT_EQ(refused.status, c.status);
    EXPECT_EQ(Json::parse(refused.body)["code"], c.code);
  }
  // The request names the current revision although the suggestion is based on an older one. That
  // is enough for a reject, which does not touch the content.
  auto rejected = request("POST", route("/suggestions/" + id + "/review"), review("reject", kKey3));
  ASSERT_TRUE(rejected.ok()) << rejected.error().display_text();
  EXPECT_EQ((*rejected)["suggestion"]["status"], "rejected");
  EXPECT_EQ((*rejected)["suggestion"]["stale"], false);  // only a pending suggestion is stale
  // The first revision, SetUp's save and the save above; rejecting adds none.
  EXPECT_EQ(cloud_.documents().revisions(kId).size(), 3u);
}

TEST_F(DocumentReview, TheControlRoutesSeedAnnotationsWithTheirQuotes) {
  // Neither a quote nor a revision is sent, so the answer must show the current revision and a
  // quote cut from its text.
  const HttpAnswer seeded =
      http("POST", "/__fake/documents/comments",
           Json{{"document_id", kId}, {"email", kCommenter}, {"body", "b"}, {"from", 2}, {"to", 4}}.dump());
  ASSERT_EQ(seeded.status, 200) << seeded.body;
  EXPECT_EQ(Json::parse(seeded.body)["anchor"], anchor(2, 4, "🙂"));
  const HttpAnswer suggested = http(
      "POST", "/__fake/documents/suggestions",
      Json{{"document_id", kId}, {"email", kEmail}, {"replacement", "y"}, {"from", 5}, {"to", 6}}.dump());
  ASSERT_EQ(suggested.status, 200) << suggested.body;
  const std::string id = Json::parse(suggested.body)["id"];
  // A seeded suggestion goes through the ordinary review route, which shows that its anchor is
  // stored in the same form as a posted one.
  auto accepted = request("POST", route("/suggestions/" + id + "/review"), review("accept", kKey1));
  ASSERT_TRUE(accepted.ok()) << accepted.error().display_text();
  EXPECT_EQ((*accepted)["revision"]["content"], "é 🙂 y");

  // Unit 3 falls inside the emoji's surrogate pair, so the range cannot be converted and the
  // seeding is refused.
  EXPECT_EQ(http("POST", "/__fake/documents/comments",
                 Json{{"document_id", kId}, {"email", kEmail}, {"body", "b"}, {"from", 3}, {"to", 4}}.dump())
                .status,
            400);
  // merged is not one of the three statuses that seed_suggestion takes.
  EXPECT_EQ(
      http("POST", "/__fake/documents/suggestions",
           Json{{"document_id", kId}, {"email", kEmail}, {"replacement", "y"}, {"status", "merged"}}.dump())
          .status,
      400);
  // The refused seeds left no trace: one comment remains, and the suggestion shows the status that
  // the review gave it.
  const Json state = Json::parse(http("GET", std::string("/__fake/documents/") + kId).body);
  EXPECT_EQ(state["annotations"]["comments"].size(), 1u);
  EXPECT_EQ(state["annotations"]["suggestions"][0]["status"], "accepted");
}

}  // namespace
}  // namespace noteloom::testing

// The fake documents service seen through the real cloud client: seeded documents, numbered
// revisions, idempotent saves and Trash operations, revision assets, and the hooks that hold or
// fail a request.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fake_cloud/document_service_fixture.h"

namespace noteloom::testing {
namespace {

using namespace std::string_literals;

using sync::ApiClient;
using sync::SyncErrorKind;

// The page was seeded in SetUp through add_page, not through documents(), so this also shows that
// a page with a document id can be reached by its path and by its id.
TEST_F(DocumentService, ASeededPageResolvesAndReadsAsItsOwnersDocument) {
  auto resolved = request("POST", "/resolve", {{"path", "notes/a.md"}});
  auto read = request("GET", std::string("/") + kId);
  ASSERT_TRUE(resolved.ok()) << resolved.error().display_text();
  ASSERT_TRUE(read.ok()) << read.error().display_text();
  // Whole answers are compared, so the field checks below need to look only at the read.
  EXPECT_EQ(*resolved, *read);
  EXPECT_EQ(*read, cloud_.documents().get(kId));

  const Json& document = (*read)["document"];
  const Json& revision = (*read)["revision"];
  EXPECT_EQ(document["id"], kId);
  EXPECT_EQ(document["ownerId"], user_id_);
  EXPECT_EQ(document["path"], "notes/a.md");
  EXPECT_EQ(document["trashedAt"], nullptr);
  // A document always points at the revision that is sent with it; the tests for saves, copies and
  // moves check the same link.
  EXPECT_EQ(document["revisionId"], revision["id"]);
  EXPECT_EQ((*read)["role"], "owner");
  EXPECT_EQ(revision["number"], 1);
  EXPECT_EQ(revision["documentId"], kId);
  EXPECT_EQ(revision["content"], "# A\n");
  EXPECT_EQ(revision["metadata"], Json::object());
  // The hash covers the content bytes alone, without the path or the metadata.
  EXPECT_EQ(revision["contentHash"], FakeCloud::sha256_hex("# A\n"));

  // Another account's document, an unknown path and a signed-out caller.
  cloud_.documents().add(kOther, {.path = "theirs.md", .content = "x"});
  // The path exists, but in kOther's account, while the client is signed in as kEmail. The answer
  // is 404 and not 403, so it does not give away that the document exists.
  auto theirs = request("POST", "/resolve", {{"path", "theirs.md"}});
  ASSERT_FALSE(theirs.ok());
  EXPECT_EQ(theirs.error().status(), 404);
  // The client was created with a token, so the signed-out call goes through http(), which leaves
  // out the Authorization header when its last argument is false.
  EXPECT_EQ(http("GET", std::string("/documents/") + kId, std::nullopt, false).status, 401);
}

// A save adds a revision and a resend under the same key adds nothing. The s suffix on the content
// matters: without it the string would end at the NUL, after its first six bytes, and the rest
// would go untested.
TEST_F(DocumentService, SavesNumberedRevisionsAndAnswersARepeatedKeyLikeTheFirst) {
  // Bytes a careless service would change: CRLF, a NUL, an escape, non-ASCII text, an emoji.
  const std::string content = "line\r\n\0tab\t\"q\" \\ é 漢字 🙂"s;
  // Nesting, a list of mixed types, a fraction and a null have to come back as they were sent,
  // because the metadata is compared as a whole below.
  const Json metadata = {{"rich", {{"sourceHash", "x"}, {"list", {1, 2.5, "三", nullptr}}}}, {"z", {}}};
  // Taken before the save, because it is the base of both the first request and its repeat.
  const std::string first = current_revision();

  auto saved = request("PUT", std::string("/") + kId, save_body(first, kKey1, content, metadata));
  ASSERT_TRUE(saved.ok()) << saved.error().display_text();
  EXPECT_EQ((*saved)["revision"]["number"], 2);
  EXPECT_EQ((*saved)["revision"]["content"], content);
  EXPECT_EQ((*saved)["revision"]["metadata"], metadata);
  EXPECT_EQ((*saved)["revision"]["contentHash"], FakeCloud::sha256_hex(content));
  EXPECT_EQ((*saved)["document"]["revisionId"], (*saved)["revision"]["id"]);
  EXPECT_NE((*saved)["revision"]["id"], first);

  // By now the base is out of date, since the first save moved the document to revision 2. The key
  // has to be recognised before the base is compared, or this resend would be refused like the
  // stale case below.
  auto again = request("PUT", std::string("/") + kId, save_body(first, kKey1, content, metadata));
  ASSERT_TRUE(again.ok()) << again.error().display_text();
  EXPECT_EQ(*again, *saved);
  // The seeded revision and one save make two; a repeat that was carried out again would make
  // three.
  EXPECT_EQ(cloud_.documents().revisions(kId).size(), 2u);

  // The cases share kKey2 although their bodies differ, so a refused request must not bind its key
  // to its body. A status of 0 means that only the error kind is checked.
  struct Case {
    const char* what;
    Json body;
    SyncErrorKind kind;
    int status;
  } cases[] = {
      {"a stale base revision", save_body(first, kKey2, "late"), SyncErrorKind::kConflict, 0},
      {"no metadata",
       {{"baseRevision", (*saved)["revision"]["id"]}, {"idempotencyKey", kKey2}, {"content", "c"}},
       SyncErrorKind::kApi,
       400},
      {"content that is no text",
       {{"baseRevision", (*saved)["revision"]["id"]},
        {"idempotencyKey", kKey2},
        {"content", 1},
        {"metadata", {}}},
       SyncErrorKind::kApi,
       400},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = request("PUT", std::string("/") + kId, c.body);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), c.kind);
    if (c.status) {
      EXPECT_EQ(refused.error().status(), c.status);
    }
  }
  // Still two, so none of the refused saves left a revision behind.
  EXPECT_EQ(cloud_.documents().revisions(kId).size(), 2u);
}

// Trashing and restoring change the document's trashedAt and leave its revision alone, so one base
// revision stays current through the whole test.
TEST_F(DocumentService, TrashAndRestoreAnswerReceiptsOfTheCurrentRevision) {
  const Json before = cloud_.documents().get(kId);
  const std::string base = before["revision"]["id"];
  const Json trash = {{"baseRevision", base}, {"idempotencyKey", kKey1}};
  // The restore names the revision to bring back as well as the base. Here they are the same,
  // because trashing makes no new revision.
  const Json restore = {{"baseRevision", base}, {"idempotencyKey", kKey2}, {"revisionId", base}};

  auto trashed = request("POST", std::string("/") + kId + "/trash", trash);
  ASSERT_TRUE(trashed.ok()) << trashed.error().display_text();
  EXPECT_TRUE((*trashed)["document"]["trashedAt"].is_string());
  EXPECT_EQ((*trashed)["revision"], before["revision"]);
  EXPECT_EQ((*trashed)["document"]["revisionId"], base);
  EXPECT_EQ(*request("POST", std::string("/") + kId + "/trash", trash), *trashed);  // the same key
  // The stored time still equals the one in the first receipt, so the repeat did not trash the
  // document a second time with a later time.
  EXPECT_EQ(cloud_.documents().get(kId)["document"]["trashedAt"], (*trashed)["document"]["trashedAt"]);

  // Each body carries the current base, so a stale base cannot be the cause of these conflicts.
  // The first two fail because the document is in the Trash, the third because its revisionId is
  // not the current revision.
  struct Case {
    const char* what;
    const char* method;
    std::string route;
    Json body;
  } refused_while_trashed[] = {
      {"a second Trash", "POST", "/trash", {{"baseRevision", base}, {"idempotencyKey", kKey2}}},
      {"a save",
       "PUT",
       "",
       {{"baseRevision", base}, {"idempotencyKey", kKey2}, {"content", ""}, {"metadata", {}}}},
      {"a restore of another revision",
       "POST",
       "/restore",
       {{"baseRevision", base},
        {"idempotencyKey", kKey2},
        {"revisionId", "0b7c6f7e-0000-4000-8000-000000000000"}}},
  };
  for (auto& c : refused_while_trashed) {
    SCOPED_TRACE(c.what);
    auto refused = request(c.method, std::string("/") + kId + c.route, c.body);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), SyncErrorKind::kConflict);
  }

  // This uses kKey2, which the three refused requests carried too. It succeeds only because a
  // refusal leaves the key free.
  auto restored = request("POST", std::string("/") + kId + "/restore", restore);
  ASSERT_TRUE(restored.ok()) << restored.error().display_text();
  EXPECT_EQ((*restored)["document"]["trashedAt"], nullptr);
  EXPECT_EQ((*restored)["revision"], before["revision"]);
  EXPECT_EQ(*request("POST", std::string("/") + kId + "/restore", restore), *restored);
  // The body is the same but the key is not kKey2, so this cannot be answered as a repeat of the
  // restore. The document has already left the Trash, and a conflict is expected.
  Json again = restore;
  again["idempotencyKey"] = kKey1;
  auto second = request("POST", std::string("/") + kId + "/restore", again);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().kind(), SyncErrorKind::kConflict);
  // Neither operation adds to the history, unlike a move, which creates a revision of its own.
  EXPECT_EQ(cloud_.documents().revisions(kId).size(), 1u);
}

// A copy becomes a new document with its own history and without the source's comments, while a
// move keeps the document's id and comments and adds a revision. The metadata holds each part that
// the two treat differently: links to a document and a revision, a comment, and detached entries
// with and without a previousNode.
TEST_F(DocumentService, CopyAndMoveCarryTheCurrentRevisionToTheDestination) {
  const Json metadata = {{"title", "A"},
                         {"rich",
                          {{"documentId", kKey1},
                           {"baseRevision", "old"},
                           {"comments", {{{"id", "c1"}}}},
                           {"detached",
                            {{{"previousNode", "n1"}, {"comment", "kept without me"}},
                             {{"previousNode", nullptr}, {"comment", "dropped"}}}}}}};
  const Json manifest = {{"images", {"a.png"}}};
  // kKey1 serves as this document's id here, and later also as the idempotency key of the move;
  // the two uses do not affect each other.
  const Json seeded = cloud_.documents().add(kEmail, {.id = kKey1,
                                                      .path = "src.md",
                                                      .content = "# S\n",
                                                      .metadata = metadata,
                                                      .manifest = manifest,
                                                      .assets_stale = false});
  // Copying leaves the source untouched, so this base is still current for the move further down.
  // The move then makes it stale, which the first refused case relies on.
  const std::string base = seeded["revision"]["id"];
  const Json copy_body = {{"baseRevision", base}, {"idempotencyKey", kKey2}, {"path", "copies/c.md"}};

  auto copied = request("POST", std::string("/") + kKey1 + "/copy", copy_body);
  ASSERT_TRUE(copied.ok()) << copied.error().display_text();
  const Json& document = (*copied)["document"];
  const Json& revision = (*copied)["revision"];
  EXPECT_NE(document["id"], kKey1);
  EXPECT_EQ(document["ownerId"], user_id_);
  EXPECT_EQ(document["path"], "copies/c.md");
  EXPECT_EQ(document["revisionId"], revision["id"]);
  // The copy starts its own numbering at 1 and does not continue the source's.
  EXPECT_EQ(revision["number"], 1);
  EXPECT_EQ(revision["path"], "copies/c.md");
  EXPECT_EQ(revision["documentId"], document["id"]);
  // These four are carried over unchanged. The path, the ids and parts of the metadata are not,
  // and are checked separately.
  for (const char* key : {"content", "contentHash", "manifest", "assetsStale"}) {
    EXPECT_EQ(revision[key], seeded["revision"][key]) << key;
  }
  // The expected metadata is built from the source's. Both links now point at the copy, the
  // comments are emptied, and of the two detached entries only the one with previousNode "n1"
  // stays, without its comment. The title is untouched.
  Json fresh = metadata;
  fresh["rich"]["documentId"] = document["id"];
  fresh["rich"]["baseRevision"] = revision["id"];
  fresh["rich"]["comments"] = Json::array();
  fresh["rich"]["detached"] = {{{"previousNode", "n1"}}};
  EXPECT_EQ(revision["metadata"], fresh);
  // Had the repeat made another copy, its document id would differ and the comparison would fail.
  EXPECT_EQ(*request("POST", std::string("/") + kKey1 + "/copy", copy_body), *copied);  // the same key
  EXPECT_EQ(cloud_.documents().get(document["id"]), *copied);
  EXPECT_EQ(cloud_.documents().get(kKey1)["document"]["path"], "src.md");

  const Json move_body = {{"baseRevision", base}, {"idempotencyKey", kKey1}, {"path", "moved/m.md"}};
  auto moved = request("POST", std::string("/") + kKey1 + "/move", move_body);
  ASSERT_TRUE(moved.ok()) << moved.error().display_text();
  EXPECT_EQ((*moved)["document"]["id"], kKey1);
  EXPECT_EQ((*moved)["document"]["path"], "moved/m.md");
  EXPECT_EQ((*moved)["revision"]["path"], "moved/m.md");
  EXPECT_EQ((*moved)["document"]["revisionId"], (*moved)["revision"]["id"]);
  EXPECT_EQ((*moved)["revision"]["manifest"], manifest);
  // Only baseRevision changes, to the revision that the move created. The documentId already was
  // kKey1, and the document keeps its id.
  Json kept = metadata;
  kept["rich"]["baseRevision"] = (*moved)["revision"]["id"];
  EXPECT_EQ((*moved)["revision"]["metadata"], kept);  // a move keeps the comments
  EXPECT_EQ(*request("POST", std::string("/") + kKey1 + "/move", move_body), *moved);

  struct Case {
    const char* what;
    std::string route;
    Json body;
    SyncErrorKind kind;
    int status;
  } cases[] = {
      {"a stale base revision",
       "/move",
       {{"baseRevision", base}, {"idempotencyKey", kKey2}, {"path", "x.md"}},
       SyncErrorKind::kConflict,
       0},
      {"no path", "/copy", {{"baseRevision", base}, {"idempotencyKey", kKey2}}, SyncErrorKind::kApi, 400},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = request("POST", std::string("/") + kKey1 + c.route, c.body);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), c.kind);
    if (c.status) {
      EXPECT_EQ(refused.error().status(), c.status);
    }
  }
  // The document belongs to kEmail, and kOther, the first argument, is given the role of editor on
  // it.
  const Json theirs = cloud_.documents().add(
      kOther, {.path = "t.md", .content = "t", .owner_email = kEmail, .role = "editor"});
  auto editor = ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(kOther, "dev-2"));
  ASSERT_TRUE(editor.ok());
  auto forbidden = editor->documents_request(
      "POST", "/" + theirs["document"]["id"].get<std::string>() + "/copy",
      {{"baseRevision", theirs["revision"]["id"]}, {"idempotencyKey", kKey2}, {"path", "mine.md"}});
  ASSERT_FALSE(forbidden.ok());
  // An editor may know of the document, so the refusal is 403, whereas an account without a role
  // got 404 in the first test.
  EXPECT_EQ(forbidden.error().status(), 403);
}

// One move body is sent three times. The first request carries out the move and the other two are
// repeats under the same key, so any difference between the answers comes from the tampers.
TEST_F(DocumentService, ATamperChangesOneAnswerAfterTheChangeTookEffect) {
  const std::string base = current_revision();
  const Json body = {{"baseRevision", base}, {"idempotencyKey", kKey1}, {"path", "b.md"}};
  // The second member is the value to put at the JSON pointer, and std::nullopt removes the field
  // instead. Two tampers on one route are used up in the order they were added, one for each
  // answer.
  cloud_.documents().tamper_next("POST", "/[^/]+/move", {"/revision/number", Json(7)});
  cloud_.documents().tamper_next("POST", "/[^/]+/move", {"/document/trashedAt", std::nullopt});
  auto lying = request("POST", std::string("/") + kId + "/move", body);
  ASSERT_TRUE(lying.ok()) << lying.error().display_text();
  EXPECT_EQ((*lying)["revision"]["number"], 7);
  EXPECT_EQ(cloud_.documents().get(kId)["document"]["path"], "b.md");  // the move happened

  auto second = request("POST", std::string("/") + kId + "/move", body);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE((*second)["document"].contains("trashedAt"));
  // The number is 2 again, for the seeded revision and the move, so the 7 changed one answer and
  // not the stored receipt.
  EXPECT_EQ((*second)["revision"]["number"], 2);
  auto honest = request("POST", std::string("/") + kId + "/move", body);
  ASSERT_TRUE(honest.ok());
  EXPECT_EQ(*honest, cloud_.documents().get(kId));

  // The control route queues the same kind of tamper over HTTP. No method is given, and the GET
  // below is still matched.
  EXPECT_EQ(http("POST", "/__fake/documents/tampers",
                 Json{{"path", ".*"}, {"pointer", "/revision/content"}, {"value", "forged"}}.dump())
                .status,
            200);
  EXPECT_EQ((*request("GET", std::string("/") + kId))["revision"]["content"], "forged");
  // A JSON pointer that is not empty has to start with a slash, so this one is refused when it is
  // queued and not when an answer is built.
  EXPECT_EQ(
      http("POST", "/__fake/documents/tampers", Json{{"path", ".*"}, {"pointer", "no-slash"}}.dump()).status,
      400);
}

TEST_F(DocumentService, ServesRevisionAssetsWithTheirConfiguredTypeAndBytes) {
  const std::string revision = current_revision();
  // A byte of 0x89 alone is not valid UTF-8, so treating the body as text anywhere on the way
  // would show. The bytes are no real image either: the type is what was configured, not what was
  // detected.
  const std::string png(70'000, '\x89');
  const std::string png_hash = cloud_.documents().add_asset(kId, revision, {.bytes = png});
  // http() turns a missing Content-Type header into an empty string, which is what the case for
  // this asset expects.
  const std::string bare_hash =
      cloud_.documents().add_asset(kId, revision, {.bytes = "b", .content_type = ""});
  // This is not the SHA-256 of "c"; it lets the test serve bytes that do not match their hash.
  const std::string wrong_hash(64, 'a');
  cloud_.documents().add_asset(kId, revision,
                               {.bytes = "c", .content_type = "image/svg+xml", .hash = wrong_hash});

  std::string upper_hash = png_hash;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold.
  for (char& c : upper_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string base = std::string("/documents/") + kId + "/revisions/" + revision + "/assets/";
  // The upper-case row has to find the same asset as the first, so the lookup ignores the case of
  // the hash. The last row fixes the exact text of the error body.
  struct Case {
    std::string hash;
    int status;
    std::string body;
    std::string content_type;
  } cases[] = {
      {png_hash, 200, png, "image/png"},
      {upper_hash, 200, png, "image/png"},
      {bare_hash, 200, "b", ""},
      {wrong_hash, 200, "c", "image/svg+xml"},  // served under the hash it was given
      {std::string(64, 'f'), 404, R"({"code":"NOT_FOUND","error":"No asset has this hash."})",
       "application/json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash);
    const HttpAnswer answer = http("GET", base + c.hash);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    EXPECT_EQ(answer.content_type, c.content_type);
  }
  EXPECT_EQ(png_hash, FakeCloud::sha256_hex(png));
}

TEST_F(DocumentService, AHeldRequestAnswersOnReleaseWhileOthersAreServed) {
  // The hold has to be in place before the request is sent. Its pattern includes the "/documents"
  // prefix, while other tests write theirs without it; both forms match.
  auto hold = cloud_.documents().hold_next("PUT", "/documents/.*");
  const std::string first = current_revision();
  // The request blocks until it is answered, so it needs its own thread. With a deferred launch it
  // would not start before get(), and wait_arrived() would have nothing to wait for.
  auto put = std::async(std::launch::async, [&] {
    return request("PUT", std::string("/") + kId, save_body(first, kKey1, "held"));
  });
  // Without this wait the read below could overtake the save and prove nothing about a held
  // request.
  ASSERT_TRUE(hold.wait_arrived());
  auto read = request("GET", std::string("/") + kId);  // the server is not blocked meanwhile
  ASSERT_TRUE(read.ok()) << read.error().display_text();
  // Still revision 1: a held save has not taken effect yet.
  EXPECT_EQ((*read)["revision"]["number"], 1);
  EXPECT_EQ(put.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still open

  // The release must come before get(), which waits for the answer.
  hold.release();
  auto saved = put.get();
  ASSERT_TRUE(saved.ok()) << saved.error().display_text();
  EXPECT_EQ((*saved)["revision"]["content"], "held");
  // Used up: the next save answers at once.
  EXPECT_TRUE(
      request("PUT", std::string("/") + kId, save_body((*saved)["revision"]["id"], kKey2, "next")).ok());

  // A reset answers a held request instead of leaving it hanging.
  auto dropped = cloud_.documents().hold_next("GET", ".*");
  auto read_later = std::async(std::launch::async, [&] { return request("GET", std::string("/") + kId); });
  ASSERT_TRUE(dropped.wait_arrived());
  cloud_.documents().reset();
  auto closed = read_later.get();
  ASSERT_FALSE(closed.ok());
  // A status shows that the client received a real answer; a dropped connection would appear as
  // kHttp, as in the next test.
  EXPECT_EQ(closed.error().status(), 503) << closed.error().display_text();
}

TEST_F(DocumentService, AFaultAnswersTheNextMatchingRequestOnly) {
  // The table also fixes how the client sorts failures: a 409 becomes kConflict, while a lost
  // connection and a body cut off in the middle of its JSON both become kHttp. A status of 0 is
  // not checked.
  struct Case {
    const char* what;
    FakeFault fault;
    SyncErrorKind kind;
    int status;
  } cases[] = {
      {"403", {.status = 403}, SyncErrorKind::kApi, 403},
      {"404", {.status = 404}, SyncErrorKind::kApi, 404},
      {"409", {.status = 409}, SyncErrorKind::kConflict, 0},
      {"500", {.status = 500}, SyncErrorKind::kApi, 500},
      {"a dropped connection", {.close_without_reply = true}, SyncErrorKind::kHttp, 0},
      {"a malformed body", {.body = R"({"document":)"}, SyncErrorKind::kHttp, 0},
  };
  const std::string path = std::string("/") + kId;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cloud_.documents().fail_next("GET", "/[^/]+", c.fault);  // matched below "/documents"
    auto failed = request("GET", path);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().kind(), c.kind) << failed.error().display_text();
    if (c.status) {
      EXPECT_EQ(failed.error().status(), c.status);
    }
    // The same request succeeds at once, so the fault is used up and cannot leak into the next
    // case.
    EXPECT_TRUE(request("GET", path).ok());
  }

  // A save whose connection dropped after it took effect: the identical resend gets its receipt.
  cloud_.documents().fail_next("PUT", "/documents/" + std::string(kId), {.close_without_reply = true});
  // The body is built once and sent twice. Building it again for the resend would read the new
  // current revision as its base, and the request would no longer be identical.
  const Json body = save_body(current_revision(), kKey1, "once");
  ASSERT_FALSE(request("PUT", path, body).ok());
  auto resent = request("PUT", path, body);
  ASSERT_TRUE(resent.ok()) << resent.error().display_text();
  EXPECT_EQ((*resent)["revision"]["number"], 2);
  // The seeded revision and one save: the lost answer did not make the resend save again.
  EXPECT_EQ(cloud_.documents().revisions(kId).size(), 2u);
}

// The same hooks are driven over HTTP, as a separate process would have to use them.
TEST_F(DocumentService, ControlRoutesSeedInspectHoldAndFail) {
  const HttpAnswer seeded =
      http("POST", "/__fake/documents",
           Json{{"email", kEmail}, {"path", "b.md"}, {"content", "B"}, {"id", kKey1}}.dump());
  ASSERT_EQ(seeded.status, 200) << seeded.body;
  // The control save takes no base revision and no key, so it can change a document behind a
  // client's back.
  const Json saved =
      Json::parse(http("POST", "/__fake/documents/save", Json{{"id", kKey1}, {"content", "B2"}}.dump()).body);
  EXPECT_EQ(saved["revision"]["number"], 2);
  const Json state = Json::parse(http("GET", std::string("/__fake/documents/") + kKey1).body);
  EXPECT_EQ(state["revisions"].size(), 2u);
  EXPECT_EQ(state["revision"]["content"], "B2");

  // The asset is described by a size instead of its bytes: 4,194,305 is one byte more than 4 MiB
  // (4 x 1,048,576). The null type means that it is served without a content type.
  const Json asset = Json::parse(http("POST", "/__fake/documents/assets",
                                      Json{{"document_id", kKey1},
                                           {"revision_id", saved["revision"]["id"]},
                                           {"size", 4'194'305},
                                           {"content_type", nullptr}}
                                          .dump())
                                     .body);
  const HttpAnswer image = http("GET", std::string("/documents/") + kKey1 + "/revisions/" +
                                           saved["revision"]["id"].get<std::string>() + "/assets/" +
                                           asset["hash"].get<std::string>());
  EXPECT_EQ(image.body.size(), 4'194'305u);
  EXPECT_EQ(image.content_type, "");

  // The hold's id is needed to ask for its state and to release it. The pattern ends in this
  // document's id, so requests for other documents pass.
  const Json hold = Json::parse(
      http("POST", "/__fake/documents/holds", Json{{"path", std::string(".*") + kKey1}}.dump()).body);
  const std::string hold_path = "/__fake/documents/holds/" + std::to_string(hold["id"].get<int>());
  // This fault would match the same read as the hold. It is queued to show that a request taken by
  // a hold does not use up a fault as well.
  EXPECT_EQ(http("POST", "/__fake/documents/faults", Json{{"path", ".*"}, {"status", 500}}.dump()).status,
            200);
  auto read = std::async(std::launch::async, [&] { return request("GET", std::string("/") + kKey1); });
  // An unknown hold id is refused and does not release the hold that is waiting.
  EXPECT_EQ(http("POST", "/__fake/documents/holds/99/release").status, 400);
  bool arrived = false;
  // Over HTTP the test has to poll for the arrival. It gives up after 1000 rounds with pauses of 5
  // ms, so after at least five seconds.
  for (int poll = 0; poll < 1000 && !arrived; ++poll) {
    arrived = Json::parse(http("GET", hold_path).body)["arrived"].get<bool>();
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(arrived);
  EXPECT_EQ(http("POST", hold_path + "/release").status, 200);
  EXPECT_TRUE(read.get().ok());  // the hold took the request; the fault waits for the next one
  auto failed = request("GET", std::string("/") + kKey1);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().status(), 500);
  // A document can be seeded only for an account that exists, and this email was never added.
  EXPECT_EQ(
      http("POST", "/__fake/documents", R"({"email":"nobody@example.test","path":"x","content":""})").status,
      400);
}

}  // namespace
}  // namespace noteloom::testing

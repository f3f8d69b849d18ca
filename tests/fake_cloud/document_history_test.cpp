// A document's saved versions through the real cloud client: the list in pages of 100, one version
// read whole, and the restore of an earlier version beside the restore from the Trash.
#include <gtest/gtest.h>

#include "fake_cloud/document_service_fixture.h"

namespace noteloom::testing {
namespace {

using sync::SyncErrorKind;

constexpr const char* kMissing = "0b7c6f7e-0000-4000-8000-00000000ffff";

class DocumentHistory : public DocumentService {
 protected:
  // Reduces a list answer to its version numbers in the order received, so one comparison checks
  // order, page size and gaps together.
  std::vector<std::int64_t> numbers(const Json& answer) {
    std::vector<std::int64_t> out;
    for (const auto& entry : answer["revisions"]) out.push_back(entry["number"]);
    return out;
  }

  // Counts down with both ends included: range(150, 51) holds 100 numbers, and range(50, 1) holds
  // 50.
  std::vector<std::int64_t> range(std::int64_t from, std::int64_t down_to) {
    std::vector<std::int64_t> out;
    for (auto n = from; n >= down_to; --n) out.push_back(n);
    return out;
  }
};

TEST_F(DocumentHistory, ListsVersionsNewestFirstInPagesOfAHundred) {
  // The fixture's document already has version 1, so the loop starts at 2 and its 149 saves bring
  // the total to 150.
  for (int i = 2; i <= 150; ++i) cloud_.documents().save(kId, "v" + std::to_string(i));
  const std::string path = std::string("/") + kId + "/revisions";

  auto first = request("GET", path);
  ASSERT_TRUE(first.ok()) << first.error().display_text();
  EXPECT_EQ(numbers(*first), range(150, 51));
  const Json& newest = (*first)["revisions"][0];
  // Stored revisions run oldest first from index 0, so number 150 sits at 149. Comparing the whole
  // entry also proves that the list leaves out the content.
  const Json stored = cloud_.documents().revisions(kId)[149];
  EXPECT_EQ(newest, (Json{{"id", stored["id"]},
                          {"number", 150},
                          {"reason", "legacy-write"},
                          {"created_at", stored["createdAt"]}}));

  // The bound is exclusive, so passing the last number of the first page, 51, continues at 50 with
  // no overlap.
  auto older = request("GET", path + "?before=51");
  ASSERT_TRUE(older.ok()) << older.error().display_text();
  EXPECT_EQ(numbers(*older), range(50, 1));
  // The last of the 50 entries is version 1, made when the document was enrolled rather than by a
  // save.
  EXPECT_EQ((*older)["revisions"][49]["reason"], "enrolled");
  // 1 is a valid bound with nothing below it, so the answer is an empty list and not an error.
  EXPECT_EQ(numbers(*request("GET", path + "?before=1")), std::vector<std::int64_t>{});

  // Sent as plain HTTP with the full path, to check the status the server itself gives.
  const HttpAnswer bad = http("GET", "/documents/" + std::string(kId) + "/revisions?before=0");
  EXPECT_EQ(bad.status, 400) << bad.body;
}

TEST_F(DocumentHistory, ReadsOneVersionWholeAndNamesASaveAnEdit) {
  // A save through the client gets the reason "edit", unlike the direct saves in the test above,
  // which are listed as "legacy-write".
  auto saved = request("PUT", std::string("/") + kId, save_body(current_revision(), kKey1, "# A2\n"));
  ASSERT_TRUE(saved.ok()) << saved.error().display_text();
  EXPECT_EQ((*saved)["revision"]["reason"], "edit");

  // After the save this is no longer the current version, so the read below reaches into the
  // history.
  const Json first = cloud_.documents().revisions(kId)[0];
  auto read = request("GET", std::string("/") + kId + "/revisions/" + first["id"].get<std::string>());
  ASSERT_TRUE(read.ok()) << read.error().display_text();
  EXPECT_EQ(*read, (Json{{"revision", first}}));
  EXPECT_EQ(first["content"], "# A\n");

  auto missing = request("GET", std::string("/") + kId + "/revisions/" + kMissing);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().status(), 404);
}

TEST_F(DocumentHistory, OnlyOwnersAndEditorsReadEarlierVersions) {
  const std::string first = current_revision();
  struct Case {
    const char* role;
    bool reads;
  } cases[] = {{"editor", true}, {"commenter", false}, {"reader", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    // The same account is granted a new role on each pass. The commenter and reader cases rely on
    // the grant replacing the editor role before them.
    cloud_.documents().grant(kId, kOther, c.role);
    auto other = client_for(kOther);
    auto list = other.documents_request("GET", std::string("/") + kId + "/revisions", nullptr);
    // Reading one version is checked as well as listing, since each handler makes its own role
    // check.
    auto one = other.documents_request("GET", std::string("/") + kId + "/revisions/" + first, nullptr);
    EXPECT_EQ(list.ok(), c.reads);
    EXPECT_EQ(one.ok(), c.reads);
    // The error is examined only for refused roles, because a successful answer carries none.
    if (!c.reads) {
      EXPECT_EQ(list.error().status(), 403);
      EXPECT_EQ(one.error().status(), 403);
    }
  }
}

TEST_F(DocumentHistory, RestoringAnEarlierVersionAddsARevisionWithItsContent) {
  const Json metadata = {{"rich", {{"version", 1}}}};
  // Metadata and manifest are set on version 1 only through this seed, so finding them on version
  // 3 shows that the restore copied them along with the content.
  const Json seeded = cloud_.documents().add(
      kEmail, {.id = kKey1, .path = "h.md", .content = "one", .metadata = metadata, .manifest = {{"a", 1}}});
  const std::string one = seeded["revision"]["id"];
  cloud_.documents().save(kKey1, "two");
  const std::string two = cloud_.documents().get(kKey1)["revision"]["id"];
  const std::string route = std::string("/") + kKey1 + "/restore";
  // The base is version 2, the current one at this point, while the version to bring back is 1.
  const Json body = {{"revisionId", one}, {"baseRevision", two}, {"idempotencyKey", kKey2}};

  auto restored = request("POST", route, body);
  ASSERT_TRUE(restored.ok()) << restored.error().display_text();
  const Json& revision = (*restored)["revision"];
  // The restore appends after version 2 instead of rewinding to 1, and the reason keeps the
  // source's number.
  EXPECT_EQ(revision["number"], 3);
  EXPECT_EQ(revision["reason"], "restore:1");
  EXPECT_EQ(revision["content"], "one");
  EXPECT_EQ(revision["contentHash"], FakeCloud::sha256_hex("one"));
  EXPECT_EQ(revision["metadata"], metadata);
  EXPECT_EQ(revision["manifest"], (Json{{"a", 1}}));
  EXPECT_EQ((*restored)["document"]["revisionId"], revision["id"]);
  EXPECT_EQ((*restored)["document"]["trashedAt"], nullptr);
  EXPECT_EQ((*restored)["role"], "owner");
  // A repeat under the same key must return the first answer. Handled afresh it would conflict,
  // since version 3 is now current and the body still names version 2 as its base.
  EXPECT_EQ(*request("POST", route, body), *restored);  // the same key
  EXPECT_EQ(cloud_.documents().revisions(kKey1).size(), 3u);

  cloud_.documents().grant(kKey1, kOther, "editor");
  // Each case fails for one cause. The unknown version names the right base, because a stale one
  // would be refused before the lookup, and the editor's request would be valid from the owner.
  // All use kKey1 as their idempotency key, since kKey2 already belongs to the successful restore.
  struct Case {
    const char* what;
    Json body;
    bool as_editor;
    int status;  // 0: a conflict
  } cases[] = {
      {"a stale base revision",
       {{"revisionId", one}, {"baseRevision", two}, {"idempotencyKey", kKey1}},
       false,
       0},
      {"the current version",
       {{"revisionId", revision["id"]}, {"baseRevision", revision["id"]}, {"idempotencyKey", kKey1}},
       false,
       0},
      {"an unknown version",
       {{"revisionId", kMissing}, {"baseRevision", revision["id"]}, {"idempotencyKey", kKey1}},
       false,
       404},
      {"an editor",
       {{"revisionId", one}, {"baseRevision", revision["id"]}, {"idempotencyKey", kKey1}},
       true,
       403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto refused = c.as_editor ? client_for(kOther).documents_request("POST", route, c.body)
                               : request("POST", route, c.body);
    ASSERT_FALSE(refused.ok());
    // Both conflict cases are told by the error kind, the others by their HTTP status.
    if (c.status) {
      EXPECT_EQ(refused.error().status(), c.status);
    } else {
      EXPECT_EQ(refused.error().kind(), SyncErrorKind::kConflict);
    }
  }
  // Still the three versions from before the cases: a refused restore appends nothing.
  EXPECT_EQ(cloud_.documents().revisions(kKey1).size(), 3u);
}

TEST_F(DocumentHistory, TheTrashedStateTellsAVersionRestoreFromATrashRestore) {
  cloud_.documents().save(kId, "second");
  const Json revisions = cloud_.documents().revisions(kId);
  const std::string one = revisions[0]["id"];
  const std::string two = revisions[1]["id"];
  // Trashing adds no revision, so version 2 remains the valid base for the requests that follow.
  ASSERT_TRUE(
      request("POST", std::string("/") + kId + "/trash", {{"baseRevision", two}, {"idempotencyKey", kKey1}})
          .ok());

  // In the Trash, only the current version comes back, as it is.
  const std::string route = std::string("/") + kId + "/restore";
  // The base is right here, so the conflict comes from asking for version 1 while the document is
  // in the Trash.
  auto earlier =
      request("POST", route, {{"revisionId", one}, {"baseRevision", two}, {"idempotencyKey", kKey2}});
  ASSERT_FALSE(earlier.ok());
  EXPECT_EQ(earlier.error().kind(), SyncErrorKind::kConflict);
  // Uses kKey2 again and expects success, so the refusal above must not be replayed for this key.
  auto untrashed =
      request("POST", route, {{"revisionId", two}, {"baseRevision", two}, {"idempotencyKey", kKey2}});
  ASSERT_TRUE(untrashed.ok()) << untrashed.error().display_text();
  // The number is still 2: leaving the Trash clears trashedAt without appending a version, unlike
  // the restore below.
  EXPECT_EQ((*untrashed)["revision"]["number"], 2);
  EXPECT_EQ((*untrashed)["document"]["trashedAt"], nullptr);

  // Outside it, the same request restores a version.
  const Json version = {{"revisionId", one}, {"baseRevision", two}, {"idempotencyKey", kKey1}};
  // Version 2 is still current after the Trash round trip, so it serves as the base once more. The
  // key was last used for the trash request and must not bring back that answer.
  auto restored = request("POST", route, version);
  ASSERT_TRUE(restored.ok()) << restored.error().display_text();
  // Now a revision is appended: number 3, with the content of version 1.
  EXPECT_EQ((*restored)["revision"]["number"], 3);
  EXPECT_EQ((*restored)["revision"]["content"], "# A\n");
}

TEST_F(DocumentHistory, TheControlRouteSavesARevisionWithAReason) {
  // The control route takes the reason from the body, which lets a test build histories with
  // reasons that an ordinary save would not give.
  const HttpAnswer saved = http("POST", "/__fake/documents/save",
                                Json{{"id", kId}, {"content", "x"}, {"reason", "legacy-trash"}}.dump());
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(Json::parse(saved.body)["revision"]["reason"], "legacy-trash");
}

}  // namespace
}  // namespace noteloom::testing

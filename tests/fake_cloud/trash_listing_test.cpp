// The cloud Trash listing through the real cloud client: the caller's own trashed documents,
// newest trashed first, in pages joined by opaque cursors the documents proxy admits.
#include <gtest/gtest.h>

#include <set>

#include "fake_cloud/document_service_fixture.h"

namespace noteloom::testing {
namespace {

class TrashListing : public DocumentService {
 protected:
  // Seeds a trashed document of the caller whose trashedAt is second `second` of a fixed minute.
  std::string trashed(int second) {
    const std::string at =
        "2026-12-01T10:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + "Z";
    return cloud_.documents().add(
        kEmail,
        {.path = "t" + std::to_string(second) + ".md", .content = "t", .trashed_at = at})["document"]["id"];
  }

  std::vector<std::string> ids(const Json& answer) {
    std::vector<std::string> out;
    for (const auto& entry : answer["documents"]) out.push_back(entry["document"]["id"]);
    return out;
  }
};

TEST_F(TrashListing, PagesThroughTheCallersTrashNewestFirst) {
  std::vector<std::string> expected;
  for (int second = 0; second < 30; ++second) expected.insert(expected.begin(), trashed(second));
  // Neither a document outside the Trash nor another account's trashed one shared with the caller.
  cloud_.documents().add(kEmail, {.path = "kept.md", .content = "k"});
  cloud_.documents().add(kEmail, {.path = "shared.md",
                                  .content = "s",
                                  .owner_email = kOther,
                                  .role = "editor",
                                  .trashed_at = "2026-12-02T00:00:00Z"});

  auto first = request("GET", "/trash?limit=25");
  ASSERT_TRUE(first.ok()) << first.error().display_text();
  ASSERT_TRUE((*first)["nextCursor"].is_string());
  const Json& entry = (*first)["documents"][0];
  EXPECT_EQ(entry, (Json{{"document", cloud_.documents().get(expected[0])["document"]},
                         {"revision", cloud_.documents().get(expected[0])["revision"]}}));
  EXPECT_EQ(entry["document"]["trashedAt"], "2026-12-01T10:00:29Z");

  auto second = request("GET", "/trash?limit=25&cursor=" + (*first)["nextCursor"].get<std::string>());
  ASSERT_TRUE(second.ok()) << second.error().display_text();
  EXPECT_EQ((*second)["nextCursor"], nullptr);
  std::vector<std::string> all = ids(*first);
  for (const auto& id : ids(*second)) all.push_back(id);
  EXPECT_EQ(all, expected);

  // Without a limit, 25 a page.
  EXPECT_EQ((*request("GET", "/trash"))["documents"].size(), 25u);
}

TEST_F(TrashListing, DocumentsTrashedInTheSameSecondListInTheOrderTheyWereTrashed) {
  std::vector<std::string> moved;
  for (int i = 0; i < 3; ++i) {
    const Json document =
        cloud_.documents().add(kEmail, {.path = "s" + std::to_string(i) + ".md", .content = "s"});
    const std::string id = document["document"]["id"];
    ASSERT_TRUE(request("POST", "/" + id + "/trash",
                        {{"baseRevision", document["revision"]["id"]}, {"idempotencyKey", kKey1}})
                    .ok());
    moved.insert(moved.begin(), id);
  }
  // One at a time: each cursor leads past the one before, whatever their trashedAt.
  std::vector<std::string> listed;
  std::string query = "/trash?limit=1";
  for (int page = 0; page < 3; ++page) {
    auto answer = request("GET", query);
    ASSERT_TRUE(answer.ok()) << answer.error().display_text();
    for (const auto& id : ids(*answer)) listed.push_back(id);
    if ((*answer)["nextCursor"].is_null()) break;
    query = "/trash?limit=1&cursor=" + (*answer)["nextCursor"].get<std::string>();
  }
  EXPECT_EQ(listed, moved);
}

TEST_F(TrashListing, RefusesABadLimitOrCursor) {
  trashed(1);
  struct Case {
    const char* query;
    const char* code;
  } cases[] = {
      {"limit=0", "INVALID_QUERY"},    {"limit=101", "INVALID_QUERY"},   {"limit=x", "INVALID_QUERY"},
      {"cursor=zz", "INVALID_CURSOR"}, {"cursor=abc", "INVALID_CURSOR"}, {"cursor=6162", "INVALID_CURSOR"},
      {"cursor=", "INVALID_CURSOR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const HttpAnswer refused = http("GET", std::string("/documents/trash?") + c.query);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(Json::parse(refused.body)["code"], c.code);
  }
  EXPECT_EQ(http("GET", "/documents/trash?limit=100").status, 200);
  EXPECT_EQ(http("GET", "/documents/trash", std::nullopt, false).status, 401);
}

}  // namespace
}  // namespace noteloom::testing

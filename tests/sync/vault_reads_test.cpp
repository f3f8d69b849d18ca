// The change feed, its acknowledgement and the page and file reads, against the loopback fake cloud.
#include <gtest/gtest.h>

#include "fake_cloud/fake_cloud.h"
#include "sync/api/api_client.h"
#include "sync/api/url_encoding.h"

namespace noteloom::sync {
namespace {

using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;

const Json kEmptyFeed = {{"events", Json::array()}, {"next_cursor", 0}, {"head", 0}, {"has_more", false}};
const Json kPage = {
    {"page", {{"path", "Folder/My Page.md"}, {"title", "My Page"}, {"area", "work"}, {"content", "# Hi\n"}}}};
const Json kFile = {
    {"file", {{"path", "_assets/files/a b.png"}, {"content_base64", "AAE="}, {"content_hash", "h"}}}};

class VaultReads : public ::testing::Test {
 protected:
  ApiClient client(const std::string& suffix = "") {
    auto made = ApiClient::create(cloud_.base_url() + suffix, "tok");
    EXPECT_TRUE(made.ok());
    return std::move(*made);
  }
  std::string last_target() {
    auto seen = cloud_.requests();
    return seen.empty() ? "" : seen.back().target;
  }

  FakeCloud cloud_;
};

TEST_F(VaultReads, PullChangesQueries) {
  cloud_.on("GET", "/vault/changes", FakeResponse::json(kEmptyFeed));
  struct Case {
    std::int64_t since;
    std::uint64_t limit;
    std::optional<std::string> exclude;
    std::string target;
  };
  const Case cases[] = {
      {0, 500, std::nullopt, "/vault/changes?since=0&limit=500"},
      {-7, 1, std::nullopt, "/vault/changes?since=-7&limit=1"},
      {42, 500, "dev-1", "/vault/changes?since=42&limit=500&exclude_device=dev-1"},
      {9223372036854775807, 18446744073709551615ull, "",
       "/vault/changes?since=9223372036854775807&limit=18446744073709551615&exclude_device="},
  };
  for (const auto& c : cases) {
    for (const char* suffix : {"", "/", "///"}) {
      auto feed = client(suffix).pull_changes(c.since, c.limit, c.exclude);
      ASSERT_TRUE(feed.ok()) << feed.error().display_text();
      EXPECT_EQ(last_target(), c.target) << "base suffix '" << suffix << "'";
    }
  }
}

TEST_F(VaultReads, PullChangesReadsEventsAndRefusesABadPage) {
  Json feed = {
      {"events",
       {{{"seq", 3}, {"op", "write"}, {"path", "a.md"}, {"content_hash", "h"}, {"created_at", "t"}},
        {{"seq", 4}, {"op", "delete"}, {"path", "b.md"}, {"device_id", nullptr}, {"created_at", "t"}}}},
      {"next_cursor", 4},
      {"head", 10},
      {"has_more", true}};
  cloud_.on("GET", "/vault/changes", FakeResponse::json(feed));
  auto read = client().pull_changes(2, 500, "me");
  ASSERT_TRUE(read.ok()) << read.error().display_text();
  ASSERT_EQ(read->events.size(), 2u);
  EXPECT_EQ(read->events[1].op, "delete");
  EXPECT_TRUE(read->has_more);

  feed["events"][1].erase("created_at");
  cloud_.on("GET", "/vault/changes", FakeResponse::json(feed));
  auto refused = client().pull_changes(2, 500, "me");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().display_text(), "http error: error decoding response body");

  cloud_.on("GET", "/vault/changes", FakeResponse::raw(404, R"({"error":"gone"})"));
  auto missing = client().pull_changes(0, 500, std::nullopt);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display_text(), "api error: 404 : gone");  // no not-found rule for the feed
}

TEST_F(VaultReads, AckCursorBodyAndReplies) {
  cloud_.on("POST", "/vault/changes/ack", FakeResponse::json(Json::object()));
  ASSERT_TRUE(client("/").ack_cursor(42).ok());
  auto seen = cloud_.requests().back();
  EXPECT_EQ(seen.target, "/vault/changes/ack");
  EXPECT_EQ(seen.body, R"({"seq":42})");
  EXPECT_EQ(seen.body.size(), 10u);
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(seen.header("authorization"), "Bearer tok");

  ASSERT_TRUE(client().ack_cursor(-5).ok());
  EXPECT_EQ(cloud_.requests().back().body, R"({"seq":-5})");

  struct Case {
    FakeResponse reply;
    std::string text;
  };
  const Case cases[] = {
      {FakeResponse::raw(200, "[1,2]"), ""},
      {FakeResponse::raw(200, "null"), ""},
      {FakeResponse::raw(204, ""), "http error: error decoding response body"},
      {FakeResponse::raw(200, "acknowledged", "text/plain"), "http error: error decoding response body"},
      {FakeResponse::raw(404, ""), "api error: 404 : unknown error"},
      {FakeResponse::raw(409, R"({"error":"behind","current_hash":"c"})"),
       "conflict on : expected=None current=Some(\"c\")"},
  };
  for (const auto& c : cases) {
    cloud_.on("POST", "/vault/changes/ack", c.reply);
    auto acked = client().ack_cursor(1);
    if (c.text.empty()) {
      EXPECT_TRUE(acked.ok()) << acked.error().display_text();
    } else {
      ASSERT_FALSE(acked.ok());
      EXPECT_EQ(acked.error().display_text(), c.text);
    }
  }
}

TEST_F(VaultReads, ReadPageEncodesThePathSegmentBySegment) {
  cloud_.on_prefix("GET", "/vault/page/", [](const FakeRequest&) { return FakeResponse::json(kPage); });
  struct Case {
    std::string path;
    std::string target;
  };
  const Case cases[] = {
      {"Folder/My Page.md", "/vault/page/Folder/My%20Page.md?include_document=1"},
      {"a+b%c?d#e~f.md", "/vault/page/a%2Bb%25c%3Fd%23e%7Ef.md?include_document=1"},
      {"caf\xC3\xA9/*-._.md", "/vault/page/caf%C3%A9/*-._.md?include_document=1"},
      {"a//b.md", "/vault/page/a//b.md?include_document=1"},
      {"/lead.md", "/vault/page//lead.md?include_document=1"},
      {"a..b/.hidden.md", "/vault/page/a..b/.hidden.md?include_document=1"},
  };
  for (const auto& c : cases) {
    auto page = client("//").read_page(c.path);
    ASSERT_TRUE(page.ok()) << page.error().display_text();
    ASSERT_TRUE(page->has_value());
    EXPECT_EQ((*page)->page.title, "My Page");
    EXPECT_EQ(last_target(), c.target) << c.path;
  }
}

TEST_F(VaultReads, DotSegmentsAreRefusedBeforeSending) {
  for (const char* path : {"../secret.md", "a/./b.md", "a/..", ".", "notes/../../x.md"}) {
    auto page = client().read_page(path);
    ASSERT_FALSE(page.ok()) << path;
    EXPECT_EQ(page.error().display_text(), std::string("invalid path: ") + path);
    auto file = client().read_file(path);
    ASSERT_FALSE(file.ok()) << path;
    EXPECT_EQ(file.error().kind(), SyncErrorKind::kInvalidPath);
  }
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(VaultReads, NotFoundIsNoRecordWhateverTheBody) {
  for (const char* body : {"", R"({"error":"no such page"})", "<html>404</html>"}) {
    cloud_.on_prefix("GET", "/vault/page/",
                     [body](const FakeRequest&) { return FakeResponse::raw(404, body); });
    cloud_.on_prefix("GET", "/vault/file/",
                     [body](const FakeRequest&) { return FakeResponse::raw(404, body); });
    auto page = client().read_page("x.md");
    ASSERT_TRUE(page.ok()) << page.error().display_text();
    EXPECT_FALSE(page->has_value());
    auto file = client().read_file("_assets/x.png");
    ASSERT_TRUE(file.ok()) << file.error().display_text();
    EXPECT_FALSE(file->has_value());
  }
}

TEST_F(VaultReads, OtherFailuresFollowTheCommonMapping) {
  cloud_.on_prefix("GET", "/vault/page/",
                   [](const FakeRequest&) { return FakeResponse::raw(410, R"({"error":"Gone."})"); });
  auto gone = client().read_page("x.md");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().display_text(), "api error: 410 : Gone.");

  cloud_.on_prefix("GET", "/vault/page/", [](const FakeRequest&) {
    return FakeResponse::json({{"page", {{"path", "x.md"}, {"content", ""}}}});  // no title or area
  });
  auto damaged = client().read_page("x.md");
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().display_text(), "http error: error decoding response body");

  cloud_.on_prefix("GET", "/vault/file/",
                   [](const FakeRequest&) { return FakeResponse::raw(500, "oops", "text/plain"); });
  auto broken = client().read_file("_assets/x.png");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().display_text(), "api error: 500 : unknown error");
}

TEST_F(VaultReads, ReadFileUsesTheEncodedPathAsGiven) {
  cloud_.on_prefix("GET", "/vault/file/", [](const FakeRequest&) { return FakeResponse::json(kFile); });
  const std::string encoded = encode_vault_path("_assets/files/a b.png");
  auto file = client().read_file(encoded);
  ASSERT_TRUE(file.ok()) << file.error().display_text();
  ASSERT_TRUE(file->has_value());
  EXPECT_EQ((*file)->file.content_base64, "AAE=");
  EXPECT_EQ(last_target(), "/vault/file/_assets/files/a%20b.png");  // the escape is not encoded again
}

}  // namespace
}  // namespace noteloom::sync

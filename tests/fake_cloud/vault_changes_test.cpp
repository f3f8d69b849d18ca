// The fake cloud's page writes and deletions: base-hash checks, the feed entries they add, what a
// write keeps of the page it replaces, and the control routes end-to-end tests read and write with.
#include <gtest/gtest.h>

#include "fake_cloud/fake_cloud.h"
#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

using testing::FakeCloud;
using testing::FakeRequest;

constexpr const char* kEmail = "ada@example.test";

class VaultChanges : public ::testing::Test {
 protected:
  // A failed assertion here makes GoogleTest skip the test body, so the tests can dereference
  // `client_` without checking it. The account is added before a token is issued for it, and the
  // token's "dev-1" is the device the feed later shows for this client's changes.
  void SetUp() override {
    cloud_.add_account({.email = kEmail, .password = "pw"});
    auto client = ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(kEmail, "dev-1"),
                                    ApiTimeouts{std::chrono::milliseconds(5000)});
    ASSERT_TRUE(client.ok());
    client_.emplace(std::move(*client));
  }

  // Hands a request straight to the fake's handler with no HTTP in between, so the target is split
  // here by hand. "/__fake/vault?email=ada%40example.test" gives the path "/__fake/vault" and the
  // query "email=ada%40example.test", still percent-encoded. With no '?', the path is the whole
  // target.
  testing::FakeResponse control(std::string method, std::string target, const Json& body = nullptr) {
    FakeRequest request;
    request.method = std::move(method);
    request.target = target;
    const auto question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? "" : target.substr(question + 1);
    // A null body, the default, leaves the request body untouched instead of sending the text
    // "null".
    if (!body.is_null()) request.body = body.dump();
    return cloud_.stateful(request);
  }

  // Declared before the client, so it is destroyed after it and the client's server outlives the
  // client.
  FakeCloud cloud_;
  std::optional<ApiClient> client_;
};

TEST_F(VaultChanges, BaseHashDecidesWhetherAWriteOrDeletionIsTaken) {
  const std::string current = FakeCloud::sha256_hex("cloud");
  struct Case {
    const char* name;
    bool exists;
    bool deletion;
    // "No base" and "an empty base" are separate inputs with the same expected results: refused
    // over an existing page, taken for a new one.
    std::optional<std::string> base;
    bool taken;
  } cases[] = {
      {"write over the current hash", true, false, current, true},
      {"write over another hash", true, false, FakeCloud::sha256_hex("old"), false},
      {"write without a base over an existing page", true, false, std::nullopt, false},
      {"write with an empty base over an existing page", true, false, std::string(), false},
      {"new page without a base", false, false, std::nullopt, true},
      {"new page with an empty base", false, false, std::string(), true},
      {"new page with a base: deleted since", false, false, current, false},
      {"delete with the current hash", true, true, current, true},
      {"delete with another hash", true, true, FakeCloud::sha256_hex("old"), false},
      {"delete without a base", true, true, std::nullopt, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own path ("notes/p0.md", "notes/p1.md" and so on), so no case sees a page
    // left by an earlier one.
    const std::string path = "notes/p" + std::to_string(n++) + ".md";
    if (c.exists) cloud_.add_page(kEmail, {.path = path, .content = "cloud"});
    // `taken` is false for any error at all, so the vault's contents are checked below as well.
    const bool taken = c.deletion ? client_->delete_file(path, c.base).ok()
                                  : client_->write_page(path, "mine", std::nullopt, c.base).ok();
    EXPECT_EQ(taken, c.taken);
    const Json pages = cloud_.vault(kEmail)["pages"];
    // A refusal must change nothing: a seeded page still holds "cloud", and a page that was not
    // there has not been created.
    if (!c.taken) {
      EXPECT_EQ(pages.contains(path), c.exists);
      if (c.exists) {
        EXPECT_EQ(pages[path]["content"], "cloud");
      }
    } else if (c.deletion) {
      EXPECT_FALSE(pages.contains(path));
    } else {
      EXPECT_EQ(pages[path]["content"], "mine");
      EXPECT_EQ(pages[path]["content_hash"], FakeCloud::sha256_hex("mine"));
    }
  }
}

// `expected()` is the base the client sent and `current()` the hash the cloud holds. The two
// halves mirror each other: a write without a base over an existing page, then a write with a base
// where no page exists. The missing side is nullopt.
TEST_F(VaultChanges, ConflictAnswerCarriesBothHashes) {
  cloud_.add_page(kEmail, {.path = "a.md", .content = "cloud"});
  auto refused = client_->write_page("a.md", "mine", std::nullopt, std::nullopt);
  ASSERT_FALSE(refused.ok());
  ASSERT_EQ(refused.error().kind(), SyncErrorKind::kConflict);
  EXPECT_EQ(refused.error().expected(), std::nullopt);
  EXPECT_EQ(refused.error().current(), FakeCloud::sha256_hex("cloud"));

  auto gone = client_->write_page("b.md", "mine", std::nullopt, FakeCloud::sha256_hex("old"));
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().expected(), FakeCloud::sha256_hex("old"));
  EXPECT_EQ(gone.error().current(), std::nullopt);
}

TEST_F(VaultChanges, MissingItemsAnswer404AndBadPathsAreRefused) {
  cloud_.add_file(kEmail, "_assets/a.png", "png");
  // With neither an item nor a base, the answer is 404 rather than a conflict.
  auto page_route = client_->delete_file("_assets/gone.png", std::nullopt);
  ASSERT_FALSE(page_route.ok());
  EXPECT_EQ(page_route.error().status(), 404);
  ASSERT_TRUE(client_->delete_file("_assets/a.png", FakeCloud::sha256_hex("png")).ok());
  EXPECT_FALSE(cloud_.vault(kEmail)["files"].contains("_assets/a.png"));

  // A page name under "_assets", an extension other than ".md", an absolute path and a ".."
  // segment. The code is checked next to the status so that a 400 for another reason would not
  // pass.
  for (const char* path : {"_assets/a.md", "notes/a.txt", "/a.md", "a/../b.md"}) {
    SCOPED_TRACE(path);
    auto refused = client_->write_page(path, "x", std::nullopt, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().status(), 400);
    EXPECT_EQ(refused.error().code(), "INVALID_PATH");
  }
}

TEST_F(VaultChanges, WritesAndDeletionsJoinTheFeedUnderTheDevice) {
  cloud_.add_page(kEmail, {.path = "a.md", .content = "one", .tags = {"t"}, .document_id = std::nullopt});
  auto written = client_->write_page("a.md", "two", std::nullopt, FakeCloud::sha256_hex("one"));
  ASSERT_TRUE(written.ok()) << written.error().display_text();
  ASSERT_TRUE(client_->delete_file("a.md", FakeCloud::sha256_hex("two")).ok());

  auto feed = client_->pull_changes(0, 10, std::nullopt);
  ASSERT_TRUE(feed.ok());
  // The seeded page is the first event, followed by the write and the deletion. The limit of 10 is
  // above these three, so nothing is cut off.
  ASSERT_EQ(feed->events.size(), 3u);
  EXPECT_EQ(feed->events[1].seq, written->seq);
  EXPECT_EQ(feed->events[1].op, "write");
  EXPECT_EQ(feed->events[1].device_id, "dev-1");
  EXPECT_EQ(feed->events[1].content_hash, FakeCloud::sha256_hex("two"));
  EXPECT_EQ(feed->events[2].op, "delete");
  EXPECT_EQ(feed->events[2].device_id, "dev-1");
  // The device's own changes are left out of its feed when it asks so.
  auto own = client_->pull_changes(0, 10, std::string("dev-1"));
  ASSERT_TRUE(own.ok());
  // Two of the three events came from "dev-1", which leaves the seed.
  EXPECT_EQ(own->events.size(), 1u);
}

TEST_F(VaultChanges, AWriteKeepsThePagesDocumentAndTitle) {
  cloud_.add_page(kEmail, {.path = "a.md", .content = "one", .title = "Alpha"});
  // The answer is not checked here: had the page not been added, the write to "b.md" below would
  // carry a base for a missing page and be refused.
  control("POST", "/__fake/pages",
          {{"email", kEmail}, {"path", "b.md"}, {"content", "b"}, {"document_id", "doc-b"}});
  ASSERT_TRUE(client_->write_page("a.md", "two", std::nullopt, FakeCloud::sha256_hex("one")).ok());
  ASSERT_TRUE(client_->write_page("b.md", "b2", std::nullopt, FakeCloud::sha256_hex("b")).ok());
  const Json pages = cloud_.vault(kEmail)["pages"];
  EXPECT_EQ(pages["a.md"]["title"], "Alpha");
  EXPECT_EQ(pages["b.md"]["document_id"], "doc-b");
  auto page = client_->read_page("b.md");
  ASSERT_TRUE(page.ok());
  // The read gives a result that holds an optional, so both layers are checked before the double
  // dereference.
  ASSERT_TRUE(page->has_value());
  EXPECT_EQ((*page)->page.content, "b2");
  EXPECT_EQ((*page)->page.document_id, "doc-b");
}

TEST_F(VaultChanges, ControlRoutesReadTheVaultAndWriteAsAnotherDevice) {
  cloud_.add_page(kEmail, {.path = "a.md", .content = "one", .document_id = "doc-a"});
  // This write names neither a base hash nor a document id. It still replaces "one", and the page
  // must keep "doc-a".
  auto written = control("POST", "/__fake/pages",
                         {{"email", kEmail}, {"path", "a.md"}, {"content", "two"}, {"device_id", "dev-2"}});
  ASSERT_EQ(written.status, 200) << written.body;

  // "%40" is an encoded '@'. `control` passes the query on as written, so the route has to decode
  // it.
  auto vault = control("GET", "/__fake/vault?email=ada%40example.test");
  ASSERT_EQ(vault.status, 200) << vault.body;
  const Json page = Json::parse(vault.body)["pages"]["a.md"];
  EXPECT_EQ(page["content"], "two");
  EXPECT_EQ(page["content_hash"], FakeCloud::sha256_hex("two"));
  EXPECT_EQ(page["document_id"], "doc-a");

  auto feed = client_->pull_changes(0, 10, std::string("dev-2"));
  ASSERT_TRUE(feed.ok());
  EXPECT_EQ(feed->events.size(), 1u);  // the seed only: the other device's write is its own
  EXPECT_EQ(control("GET", "/__fake/vault?email=nobody%40example.test").status, 400);
}

}  // namespace
}  // namespace noteloom::sync

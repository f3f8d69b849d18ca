// The cloud client's page write and deletion against the fake cloud: the requests they send (route,
// encoded path, base hash, body) and how refusals come back (a conflict with its path, a 404).
#include <gtest/gtest.h>

#include "fake_cloud/fake_cloud.h"
#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

using testing::FakeCloud;
using testing::FakeRequest;

constexpr const char* kEmail = "ada@example.test";

class VaultWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud_.add_account({.email = kEmail, .password = "pw"});
    auto client = ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(kEmail, "dev-1"),
                                    ApiTimeouts{std::chrono::milliseconds(5000)});
    ASSERT_TRUE(client.ok());
    client_.emplace(std::move(*client));
  }

  FakeRequest last_request() {
    auto requests = cloud_.requests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? FakeRequest{} : requests.back();
  }

  FakeCloud cloud_;
  std::optional<ApiClient> client_;
};

TEST_F(VaultWrites, WritePageSendsPathTextMessageAndBaseHash) {
  struct Case {
    std::optional<std::string> message;
    std::optional<std::string> base;
    Json sent_message;
    Json sent_base;
  } cases[] = {
      {std::nullopt, std::nullopt, "Linux sync", nullptr},
      {"Renamed", std::string(), "Renamed", ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string path = "notes/new " + std::to_string(n++) + ".md";
    auto written = client_->write_page(path, "# New\n", c.message, c.base);
    ASSERT_TRUE(written.ok()) << written.error().display_text();
    EXPECT_EQ(written->content_hash, FakeCloud::sha256_hex("# New\n"));
    EXPECT_EQ(written->path, path);
    EXPECT_GT(written->seq, 0);

    const FakeRequest request = last_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/vault/page");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const Json body = Json::parse(request.body);
    EXPECT_EQ(body, (Json{{"path", path},
                          {"content", "# New\n"},
                          {"message", c.sent_message},
                          {"base_hash", c.sent_base}}));
  }
  EXPECT_EQ(cloud_.vault(kEmail)["pages"]["notes/new 0.md"]["content"], "# New\n");
}

TEST_F(VaultWrites, WritePageConflictCarriesThePathAndBothHashes) {
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "cloud"});
  auto written = client_->write_page("notes/a.md", "mine", std::nullopt, FakeCloud::sha256_hex("older"));
  ASSERT_FALSE(written.ok());
  const SyncError& error = written.error();
  ASSERT_EQ(error.kind(), SyncErrorKind::kConflict);
  EXPECT_EQ(error.path(), "notes/a.md");
  EXPECT_EQ(error.expected(), FakeCloud::sha256_hex("older"));
  EXPECT_EQ(error.current(), FakeCloud::sha256_hex("cloud"));
}

TEST_F(VaultWrites, WritePageRefusesTextThatIsNotUtf8BeforeSending) {
  auto written = client_->write_page("notes/a.md", "bad \xff byte", std::nullopt, std::nullopt);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind(), SyncErrorKind::kDecode);
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(VaultWrites, DeleteEncodesEachSegmentAndSendsTheBaseHashOnlyWhenGiven) {
  const std::string hash = FakeCloud::sha256_hex("x");
  struct Case {
    std::string path;
    std::optional<std::string> base;
    std::string target;
  } cases[] = {
      {"notes/a #1?.md", std::nullopt, "/vault/page/notes/a%20%231%3F.md"},
      {"notes/b.md", hash, "/vault/page/notes/b.md?base_hash=" + hash},
      {"_assets/readme.md", std::nullopt, "/vault/file/_assets/readme.md"},
      {"_assets/img/c d.png", hash, "/vault/file/_assets/img/c%20d.png?base_hash=" + hash},
      {"data.csv", std::nullopt, "/vault/file/data.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    cloud_.clear_requests();
    auto deleted = client_->delete_file(c.path, c.base);
    ASSERT_FALSE(deleted.ok());  // nothing is there
    EXPECT_EQ(deleted.error().kind(), SyncErrorKind::kApi);
    EXPECT_EQ(deleted.error().status(), 404);
    const FakeRequest request = last_request();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.target, c.target);
  }
}

TEST_F(VaultWrites, DeleteRemovesTheItemOrReportsAConflictWithThePath) {
  cloud_.add_page(kEmail, {.path = "notes/a b.md", .content = "cloud"});
  auto refused = client_->delete_file("notes/a b.md", FakeCloud::sha256_hex("older"));
  ASSERT_FALSE(refused.ok());
  ASSERT_EQ(refused.error().kind(), SyncErrorKind::kConflict);
  EXPECT_EQ(refused.error().path(), "notes/a b.md");
  EXPECT_EQ(refused.error().current(), FakeCloud::sha256_hex("cloud"));

  auto deleted = client_->delete_file("notes/a b.md", FakeCloud::sha256_hex("cloud"));
  ASSERT_TRUE(deleted.ok()) << deleted.error().display_text();
  EXPECT_FALSE(cloud_.vault(kEmail)["pages"].contains("notes/a b.md"));
}

TEST_F(VaultWrites, DotSegmentsAreRefusedWithoutARequest) {
  auto deleted = client_->delete_file("notes/../x.md", std::nullopt);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().kind(), SyncErrorKind::kInvalidPath);
  EXPECT_TRUE(cloud_.requests().empty());
}

}  // namespace
}  // namespace noteloom::sync

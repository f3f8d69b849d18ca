// The fake cloud's own state, seen through the real cloud client: sign-in, the change feed and its
// cursors, file bytes and hashes, and scripted faults laid over the built-in answers.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_cloud/fake_cloud.h"
#include "support/temp_dir.h"
#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

using testing::FakeAccount;
using testing::FakeChange;
using testing::FakeCloud;
using testing::FakeFault;
using testing::FakePage;
using testing::FakeRequest;
using testing::FakeResponse;

constexpr const char* kEmail = "ada@example.test";

// Each test gets a fresh fixture, and so a cloud of its own with one account, no changes and no
// tokens; sequence numbers in the tests can therefore be counted from 1.
class StatefulCloud : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud_.add_account(
        {.email = kEmail, .password = "correct horse", .access_key = "nlk-123", .name = "Ada"});
  }

  // The token is not checked here: a made-up or revoked one still yields a client, and the refusal
  // shows up at its first call. The tests for bad tokens rely on this.
  ApiClient client_for(const std::string& token) {
    auto client = ApiClient::create(cloud_.base_url(), token, ApiTimeouts{std::chrono::milliseconds(5000)});
    EXPECT_TRUE(client.ok());
    return *client;
  }

  // Takes the token straight from the cloud, so tests that are not about sign-in do not depend on
  // it. The device id matters to the feed test, where the acknowledged cursor is looked up under
  // it.
  ApiClient signed_in(const std::string& device_id = "dev-1") {
    return client_for(cloud_.issue_device_token(kEmail, device_id));
  }

  FakeCloud cloud_;
};

TEST_F(StatefulCloud, SignInChecksThePasswordOrAccessKey) {
  struct Case {
    const char* email;
    const char* secret;
    bool accepted;
  } cases[] = {
      {kEmail, "correct horse", true},
      {"ADA@Example.Test", "nlk-123", true},  // e-mail in any letter case, the access key
      {kEmail, "wrong", false},
      {kEmail, "", false},
      {"nobody@example.test", "correct horse", false},
  };
  // An ASSERT that fails inside the loop returns from the whole test, so later cases are then not
  // run; the trace names the case that stopped it.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.secret);
    auto minted =
        ApiClient::mint_device_token(cloud_.base_url(), c.email, c.secret, "Desk", "macos", "dev-9");
    if (!c.accepted) {
      ASSERT_FALSE(minted.ok());
      EXPECT_EQ(minted.error().kind(), SyncErrorKind::kAuth);
      // A wrong secret, an empty one and an unknown e-mail must all give this same text.
      EXPECT_EQ(minted.error().text(), "Invalid email or password.");
      continue;
    }
    ASSERT_TRUE(minted.ok()) << minted.error().display_text();
    EXPECT_EQ(minted->device_id, "dev-9");
    EXPECT_EQ(minted->user.email, kEmail);
    EXPECT_EQ(minted->user.name, "Ada");
    // The minted token is proved by using it: whoami must lead back to the same account id.
    auto profile = client_for(minted->token).whoami();
    ASSERT_TRUE(profile.ok()) << profile.error().display_text();
    EXPECT_EQ(profile->id, minted->user.id);
  }
}

TEST_F(StatefulCloud, RegistrationThenSignInAndRevocation) {
  auto registered = ApiClient::register_account(cloud_.base_url(), Json{{"name", "Grace"},
                                                                        {"email", "grace@example.test"},
                                                                        {"password", "pw-1"},
                                                                        {"username", "grace"},
                                                                        {"device_name", "Desk"},
                                                                        {"device_type", "macos"}});
  ASSERT_TRUE(registered.ok()) << registered.error().display_text();
  // Only the e-mail repeats here; the password differs and the other fields are left out, so the
  // refusal rests on the address alone.
  auto again = ApiClient::register_account(cloud_.base_url(),
                                           Json{{"email", "grace@example.test"}, {"password", "x"}});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().code(), "EMAIL_TAKEN");

  auto minted =
      ApiClient::mint_device_token(cloud_.base_url(), "grace@example.test", "pw-1", "Desk", "macos", "dev-2");
  ASSERT_TRUE(minted.ok()) << minted.error().display_text();
  // The username was given only at registration, so seeing it after a separate sign-in shows that
  // the account was stored.
  EXPECT_EQ(minted->user.username, "grace");
  ApiClient client = client_for(minted->token);
  // The id is the one the token was minted for, so the client revokes the very session it is
  // speaking through.
  ASSERT_TRUE(client.revoke_self("dev-2").ok());
  auto after = client.whoami();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error().status(), 401);
  // A revoked token and one that was never issued are told apart by code: SESSION_REVOKED here,
  // TOKEN_INVALID for the stranger below.
  EXPECT_EQ(after.error().code(), "SESSION_REVOKED");

  auto stranger = client_for("not-a-token").whoami();
  ASSERT_FALSE(stranger.ok());
  EXPECT_EQ(stranger.error().code(), "TOKEN_INVALID");
}

TEST_F(StatefulCloud, ChangeFeedPagesCursorsAndAcknowledgement) {
  // The feed ends up with four changes: the two added pages take 1 and 2, the write from dev-1
  // takes 3 and the delete takes 4.
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "# A\n"});
  cloud_.add_page(kEmail, {.path = "notes/b.md", .content = "# B\n"});
  cloud_.push_change(kEmail, {.op = "write", .path = "notes/mine.md", .device_id = "dev-1"});
  cloud_.push_change(kEmail, {.op = "delete", .path = "notes/a.md"});
  ApiClient client = signed_in("dev-1");

  auto first = client.pull_changes(0, 2, std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().display_text();
  ASSERT_EQ(first->events.size(), 2u);
  EXPECT_EQ(first->events[0].seq, 1);
  EXPECT_EQ(first->events[0].path, "notes/a.md");
  // By now notes/a.md has been deleted by change 4, but change 1 must still carry the hash of what
  // was written then.
  EXPECT_EQ(first->events[0].content_hash, FakeCloud::sha256_hex("# A\n"));
  // With a limit of 2 the page covers changes 1 and 2, so the cursor stops at 2 while head already
  // reports 4.
  EXPECT_EQ(first->next_cursor, 2);
  EXPECT_EQ(first->head, 4);
  EXPECT_TRUE(first->has_more);

  // The device's own change is passed over, but the cursor moves beyond it.
  auto rest = client.pull_changes(first->next_cursor, 500, std::string("dev-1"));
  ASSERT_TRUE(rest.ok()) << rest.error().display_text();
  // After cursor 2 come changes 3 and 4; 3 belongs to dev-1, which leaves the delete.
  ASSERT_EQ(rest->events.size(), 1u);
  EXPECT_EQ(rest->events[0].op, "delete");
  EXPECT_EQ(rest->next_cursor, 4);
  EXPECT_FALSE(rest->has_more);

  auto deleted = client.read_page("notes/a.md");
  // A deleted page is a successful read with no value, not an error, so the two are checked apart.
  ASSERT_TRUE(deleted.ok());
  EXPECT_FALSE(deleted->has_value());
  auto kept = client.read_page("notes/b.md");
  ASSERT_TRUE(kept.ok() && kept->has_value());
  EXPECT_EQ((*kept)->page.content, "# B\n");
  // No title was given; the expected one follows the file name b.md, not the heading "# B".
  EXPECT_EQ((*kept)->page.title, "b");

  // Two pulls have run and nothing is acknowledged yet: reading the feed does not move the stored
  // cursor.
  EXPECT_EQ(cloud_.acked_seq("dev-1"), std::nullopt);
  ASSERT_TRUE(client.ack_cursor(4).ok());
  EXPECT_EQ(cloud_.acked_seq("dev-1"), 4);
  // Head is 4, so 5 lies beyond the feed; the refusal must leave the stored cursor at 4.
  auto ahead = client.ack_cursor(5);
  ASSERT_FALSE(ahead.ok());
  EXPECT_EQ(ahead.error().status(), 400);
  EXPECT_EQ(cloud_.acked_seq("dev-1"), 4);
}

TEST_F(StatefulCloud, FileReadsCarryTheExactSha256OfTheStoredBytes) {
  // The explicit length is needed because the text holds a zero byte and would otherwise end after
  // "PNG". It counts 19 characters plus the literal's closing zero, 20 in all.
  const std::string bytes("PNG\0\x01\xff binary bytes", 20);
  cloud_.add_file(kEmail, "_assets/files/a b.png", bytes, "image/png");
  ApiClient client = signed_in();
  // Checks the hash helper against a fixed, well-known digest, since the expectations below are
  // computed with that helper.
  EXPECT_EQ(FakeCloud::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // The space is written %20 here and left plain in the temporary read below; both must reach the
  // same stored file.
  auto file = client.read_file("_assets/files/a%20b.png");
  ASSERT_TRUE(file.ok() && file->has_value()) << (file.ok() ? "none" : file.error().display_text());
  EXPECT_EQ((*file)->file.content_hash, FakeCloud::sha256_hex(bytes));
  EXPECT_EQ((*file)->file.size_bytes, 20);

  testing::TempDir dir("fake-cloud-stream");
  auto landed = client.read_file_temporary("_assets/files/a b.png", dir.path() / "a b.png");
  ASSERT_TRUE(landed.ok() && landed->has_value()) << (landed.ok() ? "none" : landed.error().display_text());
  EXPECT_EQ((*landed)->content_hash, FakeCloud::sha256_hex(bytes));
  // Opened in binary mode so that no platform translates line ends, and at the path the result
  // reports.
  std::ifstream in((*landed)->path, std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  EXPECT_EQ(read.str(), bytes);

  auto missing = client.read_file_temporary("_assets/files/none.png", dir.path() / "none.png");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing->has_value());
}

TEST_F(StatefulCloud, ScriptedFaultsOverrideTheStatefulRoutes) {
  cloud_.add_file(kEmail, "_assets/a.bin", "0123456789");
  ApiClient client = signed_in();
  testing::TempDir dir("fake-cloud-faults");
  const auto destination = dir.path() / "a.bin";

  FakeFault wrong_hash;
  // Only the announced hash is replaced; the ten stored bytes are still sent, so the client has to
  // notice the mismatch itself.
  wrong_hash.headers = {{"x-content-sha256", FakeCloud::sha256_hex("something else")}};
  wrong_hash.times = 1;
  cloud_.fault("GET", "/vault/file-stream/", wrong_hash, /*prefix=*/true);
  auto refused = client.read_file_temporary("_assets/a.bin", destination);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "The attachment failed its integrity check.");
  auto fine = client.read_file_temporary("_assets/a.bin", destination);  // the fault was used up
  ASSERT_TRUE(fine.ok() && fine->has_value());

  FakeFault short_body;
  // The file holds 10 bytes while the header announces 11, so the download must be refused as
  // incomplete.
  short_body.headers = {{"x-content-bytes", "11"}};
  cloud_.fault("GET", "/vault/file-stream/_assets/a.bin", short_body);
  EXPECT_FALSE(client.read_file_temporary("_assets/a.bin", destination).ok());

  // A scripted route wins over the state; a redirect chain ends at the state's answer.
  cloud_.on("GET", "/auth/session", FakeResponse::json({{"error", "down"}, {"code", "MAINTENANCE"}}, 503));
  auto down = client.whoami();
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().status(), 503);
  FakeFault redirects;
  redirects.redirects = 3;
  cloud_.fault("GET", "/auth/session", redirects);
  // Forgets the earlier calls so that the count below covers this one whoami: three redirects and
  // the final answer make four requests.
  cloud_.clear_requests();
  auto followed = client.whoami();
  ASSERT_TRUE(followed.ok()) << followed.error().display_text();
  EXPECT_EQ(followed->email, kEmail);
  const auto seen = cloud_.requests();
  ASSERT_EQ(seen.size(), 4u);
  // The client has to send its token again on every hop, not just on the first request.
  for (const FakeRequest& hop : seen) EXPECT_TRUE(hop.header("authorization").has_value()) << hop.target;

  FakeFault malformed;
  malformed.body = "{not json";
  cloud_.fault("GET", "/vault/changes", malformed);
  auto garbled = client.pull_changes(0, 10, std::nullopt);
  ASSERT_FALSE(garbled.ok());
  // A body that is not JSON must come back as an error of the call, not as an empty page of
  // changes.
  EXPECT_EQ(garbled.error().kind(), SyncErrorKind::kHttp);

  cloud_.reset();  // scripted routes go; the built-in ones stay
  // The token is now unknown because the reset dropped the account state too. Getting this code,
  // and neither the scripted 503 nor a missing route, shows the built-in route answering.
  EXPECT_EQ(client.whoami().error().code(), "TOKEN_INVALID");
}

}  // namespace
}  // namespace noteloom::sync

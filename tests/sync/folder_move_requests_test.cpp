// The folder-move requests of the cloud client: whether the service takes folder moves, and one
// move with the reply it comes back with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_cloud/fake_cloud.h"
#include "lib/json.h"
#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

using noteloom::testing::FakeCloud;
using noteloom::testing::FakeResponse;

// Calls the client's two folder-move requests against the fake cloud, first with the cloud's own
// behaviour and then with replies planted through on(). The tests check both sides: what was sent,
// read back from the cloud's request log, and what the client made of the reply, as a value or an
// error kind. In the table tests one client and one cloud serve all cases, so each case plants its
// reply before it makes its call.
constexpr const char* kEmail = "ada@example.test";

class FolderMoveRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud_.add_account({.email = kEmail, .password = "pw"});
    // The account has to exist before a token can be issued for it.
    auto client = ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(kEmail, "dev-1"));
    ASSERT_TRUE(client.ok());
    client_.emplace(std::move(*client));
  }

  std::vector<noteloom::testing::FakeRequest> requests_to(const std::string& path) const {
    std::vector<noteloom::testing::FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.path == path) out.push_back(request);
    }
    return out;
  }

  FakeCloud cloud_;
  std::optional<ApiClient> client_;
};

TEST_F(FolderMoveRequestsTest, FolderAgentsAnswerTrueFalseOrTheMappedError) {
  auto enabled = client_->folder_agents_enabled();
  ASSERT_TRUE(enabled.ok()) << enabled.error().display_text();
  EXPECT_TRUE(*enabled);
  // An ASSERT rather than an EXPECT, so that a missing request ends the test before [0] reads an
  // empty list.
  ASSERT_EQ(requests_to("/vault/folder-agents").size(), 1u);
  EXPECT_EQ(requests_to("/vault/folder-agents")[0].method, "GET");

  struct Case {
    const char* name;
    FakeResponse reply;
    std::optional<bool> enabled;  // none: an error of `kind`
    // Read only when enabled is empty; cases with an answer leave the default.
    SyncErrorKind kind = SyncErrorKind::kOther;
  };
  // A 503 is an answer, not a failure: it means false, while a 500 is an error. With status 200 it
  // is enough that the body parses, so an empty array that carries no flag still means true. The
  // 409 becomes a conflict from its status alone, as its body has no code.
  const std::vector<Case> cases = {
      {"service without folder moves", FakeResponse::raw(503, "down"), false},
      {"any JSON body", FakeResponse::json(Json::array()), true},
      {"a body that is not JSON", FakeResponse::raw(200, "<html>"), std::nullopt, SyncErrorKind::kHttp},
      {"a server error", FakeResponse::json({{"error", "boom"}}, 500), std::nullopt, SyncErrorKind::kApi},
      {"a conflict", FakeResponse::json({{"error", "busy"}}, 409), std::nullopt, SyncErrorKind::kConflict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.on("GET", "/vault/folder-agents", c.reply);
    auto answer = client_->folder_agents_enabled();
    if (c.enabled) {
      ASSERT_TRUE(answer.ok()) << answer.error().display_text();
      EXPECT_EQ(*answer, *c.enabled);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error().kind(), c.kind);
    }
  }
}

// Besides a page and a plain file under "notes", the vault has "notes-old/c.md", which shares the
// prefix but not the folder. It must stay, so matching has to respect the end of the folder name.
TEST_F(FolderMoveRequestsTest, AMoveSendsItsFoldersAndRequestIdAndReadsTheMovedFiles) {
  cloud_.add_page(kEmail, {.path = "notes/a.md", .content = "A"});
  cloud_.add_file(kEmail, "notes/pic.png", "png");
  cloud_.add_page(kEmail, {.path = "notes-old/c.md", .content = "C"});

  auto moved = client_->move_folder("notes", "archive/notes", "req-1");
  ASSERT_TRUE(moved.ok()) << moved.error().display_text();
  const FolderMoveResponse expected{
      .moves = {{"notes/a.md", "archive/notes/a.md", FakeCloud::sha256_hex("A")},
                {"notes/pic.png", "archive/notes/pic.png", FakeCloud::sha256_hex("png")}},
      .seq = 7};
  EXPECT_EQ(*moved, expected);
  const auto sent = requests_to("/vault/move");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(Json::parse(sent[0].body),
            (Json{{"from", "notes"}, {"to", "archive/notes"}, {"request_id", "req-1"}}));
  // The state after the first move, kept to compare with the state after the repeat.
  const Json vault = cloud_.vault(kEmail);
  EXPECT_TRUE(vault["pages"].contains("archive/notes/a.md"));
  EXPECT_FALSE(vault["pages"].contains("notes/a.md"));
  EXPECT_TRUE(vault["pages"].contains("notes-old/c.md"));

  // The same request id again: the first reply, and nothing moves twice.
  auto again = client_->move_folder("notes", "archive/notes", "req-1");
  ASSERT_TRUE(again.ok()) << again.error().display_text();
  EXPECT_EQ(*again, expected);
  EXPECT_EQ(cloud_.vault(kEmail), vault);
}

TEST_F(FolderMoveRequestsTest, AMoveReplyIsMappedLikeEveryOther) {
  struct Case {
    const char* name;
    FakeResponse reply;
    SyncErrorKind kind;
  };
  // The first reply is valid JSON with status 200 but lacks seq, and counts as a malformed reply
  // just like a body that does not parse. The last is a conflict by its code, although its status
  // is 400.
  const std::vector<Case> cases = {
      {"a reply without seq", FakeResponse::json({{"moves", Json::array()}}), SyncErrorKind::kHttp},
      {"a body that is not JSON", FakeResponse::raw(200, "moved"), SyncErrorKind::kHttp},
      {"a refusal", FakeResponse::json({{"error", "no"}, {"code", "FORBIDDEN"}}, 403), SyncErrorKind::kApi},
      {"a conflict", FakeResponse::json({{"error", "x"}, {"code", "CONFLICT"}}, 400),
       SyncErrorKind::kConflict},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.on("POST", "/vault/move", c.reply);
    auto moved = client_->move_folder("a", "b", "req");
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(moved.error().kind(), c.kind);
  }
  // The same empty list as in the first case, now with seq: moving nothing is a valid result.
  auto empty = FakeResponse::json({{"moves", Json::array()}, {"seq", 3}});
  cloud_.on("POST", "/vault/move", empty);
  auto moved = client_->move_folder("a", "b", "req");
  ASSERT_TRUE(moved.ok()) << moved.error().display_text();
  EXPECT_EQ(*moved, (FolderMoveResponse{.moves = {}, .seq = 3}));
}

}  // namespace
}  // namespace noteloom::sync

// Folder-move replay: pending folder renames sent to the cloud in order and carried over to the
// records, resumable at every phase, with a move that needs review reported without stopping sync.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_under_test.h"
#include "lib/sha256_hex.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::FakeFault;
using noteloom::testing::FakeResponse;
using testing_support::kEmail;

// Replays folder moves that a test has planted in the state store, and checks what is left on
// disk, in the records and in the cloud. SetUp brings three files into step, pending() records a
// move and may rename the folder, and replay() runs one pass of the engine. A move that needs
// review adds a line to errors_ while the pass still succeeds; a move that fails ends the pass
// with an error and leaves errors_ empty. The id the store gives a move is also its request id in
// the cloud, so a repeated send can be recognised as the same move.
constexpr const char* kAmbiguousLine =
    "notes: other: The pending folder move needs review; its source and destination are ambiguous.";

class FolderMovesTest : public testing_support::EngineTest {
 protected:
  // "notes/a.md" and "notes/sub/b.md" in step with the cloud, plus "ideas/c.md".
  void SetUp() override {
    EngineTest::SetUp();
    for (const auto& [path, content] : kFiles) {
      // The sequence number of the added page goes into the record together with two equal hashes.
      // The file then counts as synced, and a later push list holds only what a move changed.
      const std::int64_t seq = cloud_.add_page(kEmail, {.path = path, .content = content});
      put(path, content);
      record({.path = path,
              .local_hash = sha256_hex(content),
              .remote_hash = sha256_hex(content),
              .last_synced_seq = seq});
    }
  }

  // Records a move of `from` to `to` in `phase`, renaming the folder on disk when `rename`.
  std::string pending(const std::string& from, const std::string& to, const std::string& phase,
                      bool rename = true, const std::string& owner = "") {
    // An empty owner stands for the account the vault is linked to. A new move starts as
    // "prepared", which is why that phase needs no update below.
    auto id = state_->begin_folder_move(owner.empty() ? user_id_ : owner, from, to);
    EXPECT_TRUE(id.ok()) << id.error().display_text();
    if (phase != "prepared") {
      // No reply is stored with the phase here; a test that needs one sets "remote" and the reply
      // text itself.
      EXPECT_TRUE(state_->folder_move_phase(*id, phase, std::nullopt).ok());
    }
    if (rename) fs::rename(vault_ / from, vault_ / to);
    return *id;
  }

  // A new vault, store and cloud account, for the next case of a table.
  void fresh() {
    // Engine and store are let go before the vault's content is removed beneath them. SetUp comes
    // last, as it needs the empty vault and the reset cloud.
    engine_.reset();
    state_.reset();
    for (const auto& entry : fs::directory_iterator(vault_.path())) fs::remove_all(entry.path());
    cloud_.reset();
    SetUp();
  }

  SyncStatus replay() {
    // Cleared for each pass, so a line reported twice in errors_ would come from one pass and not
    // from two.
    errors_.clear();
    return engine_->sync_folder_moves(errors_);
  }

  std::vector<FolderMove> moves() {
    auto listed = state_->folder_moves();
    EXPECT_TRUE(listed.ok());
    // A failed listing also gives an empty list, but the EXPECT above has then already failed the
    // test.
    return listed.ok() ? *listed : std::vector<FolderMove>{};
  }

  std::vector<std::string> move_request_ids() const {
    std::vector<std::string> out;
    for (const auto& request : cloud_.requests()) {
      // Other requests, such as the question whether folder moves are supported, are left out.
      // at() throws when a move was sent without a request id.
      if (request.path == "/vault/move")
        out.push_back(Json::parse(request.body).at("request_id").get<std::string>());
    }
    return out;
  }

  // The records of the renamed "notes" folder now live under "archive", in step with the cloud.
  void expect_rekeyed() {
    // Looks at the records, the disk and the cloud, since a move that reached only some of them
    // would still be half done.
    EXPECT_FALSE(stored("notes/a.md"));
    EXPECT_FALSE(stored("notes/sub/b.md"));
    for (const auto& [path, content] :
         std::vector<std::pair<std::string, std::string>>{{"archive/a.md", "A"}, {"archive/sub/b.md", "B"}}) {
      auto r = stored(path);
      // Leaves this helper only; the calling test goes on, so callers put this check last or
      // accept further failures.
      ASSERT_TRUE(r) << path;
      // Both hashes equal the content's hash, so the moved file has nothing left to push.
      EXPECT_EQ(r->local_hash, sha256_hex(content));
      EXPECT_EQ(r->remote_hash, sha256_hex(content));
      EXPECT_EQ(text(path), content);
    }
    const Json vault = cloud_.vault(kEmail);
    EXPECT_TRUE(vault["pages"].contains("archive/a.md"));
    EXPECT_TRUE(vault["pages"].contains("archive/sub/b.md"));
    EXPECT_FALSE(vault["pages"].contains("notes/a.md"));
  }

  static inline const std::vector<std::pair<std::string, std::string>> kFiles = {
      {"notes/a.md", "A"}, {"notes/sub/b.md", "B"}, {"ideas/c.md", "C"}};
  std::vector<std::string> errors_;
};

// With "notes" gone and "archive" present, the disk proves that the rename happened. A "prepared"
// move is therefore carried out just like a "local" one, with one request under the move's id.
TEST_F(FolderMovesTest, ARenamedFolderIsMovedInTheCloudOnceAndItsRecordsFollow) {
  struct Case {
    const char* name;
    const char* phase;
  };
  for (const Case& c : std::vector<Case>{{"a rename that advanced its move", "local"},
                                         {"a rename interrupted before it advanced its move", "prepared"}}) {
    SCOPED_TRACE(c.name);
    fresh();
    const std::string id = pending("notes", "archive", c.phase);
    auto replayed = replay();
    ASSERT_TRUE(replayed.ok()) << replayed.error().display_text();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(move_request_ids(), std::vector<std::string>{id});
    EXPECT_TRUE(moves().empty());
    expect_rekeyed();
    ASSERT_TRUE(stored("ideas/c.md"));
  }
}

// The source is still there and the destination is not, so a "prepared" move never took effect. It
// is forgotten and the records stay as they were; the cloud is not even asked whether it takes
// folder moves.
TEST_F(FolderMovesTest, ARenameThatNeverHappenedOnDiskIsDroppedWithoutARequest) {
  pending("notes", "archive", "prepared", /*rename=*/false);
  auto replayed = replay();
  ASSERT_TRUE(replayed.ok()) << replayed.error().display_text();
  EXPECT_TRUE(moves().empty());
  EXPECT_TRUE(cloud_.requests().empty());
  EXPECT_TRUE(stored("notes/a.md"));
}

// When source and destination both exist, or neither does, the disk cannot tell whether a
// "prepared" move happened. The move stays in the store for a person to decide.
TEST_F(FolderMovesTest, AMoveNeedingReviewIsReportedAndHoldsBackLaterMovesWithoutFailing) {
  struct Case {
    const char* name;
    bool source;
    bool destination;
  };
  for (const Case& c :
       std::vector<Case>{{"both folders present", true, true}, {"neither present", false, false}}) {
    SCOPED_TRACE(c.name);
    fresh();
    // Moves the source aside under a name no move mentions, which gives the case with neither
    // folder.
    if (!c.source) fs::rename(vault_ / "notes", vault_ / "elsewhere");
    if (c.destination) fs::create_directories(vault_ / "archive");
    pending("notes", "archive", "prepared", /*rename=*/false);
    // This move could be sent by itself, but it comes after the unclear one and has to wait for
    // it.
    pending("ideas", "later", "local");
    const auto before = moves();

    // The second pass must report the same single line again: reporting does not use the move up.
    for (int pass = 0; pass < 2; ++pass) {
      auto replayed = replay();
      ASSERT_TRUE(replayed.ok()) << replayed.error().display_text();
      EXPECT_EQ(errors_, std::vector<std::string>{kAmbiguousLine});
    }
    EXPECT_EQ(moves(), before);
    EXPECT_TRUE(cloud_.requests().empty());
    // The waiting move protects paths under its destination as well, although its folder was never
    // renamed here.
    auto guarded = state_->folder_move_protected("later/c.md");
    ASSERT_TRUE(guarded.ok());
    EXPECT_TRUE(*guarded);
  }
}

TEST_F(FolderMovesTest, AStoredReplyIsAppliedWithoutSendingTheMoveAgain) {
  // The test sends the move itself and stores the reply under "remote", leaving the engine just
  // the last step of re-keying the records.
  const std::string id = pending("notes", "archive", "local");
  // The cloud accepted the move and its reply was stored; the pass stopped before the re-keying.
  auto accepted = engine_->client().move_folder("notes", "archive", id);
  ASSERT_TRUE(accepted.ok()) << accepted.error().display_text();
  ASSERT_TRUE(state_->folder_move_phase(id, "remote", accepted->to_stored_text()).ok());
  // This one request is the test's own. The count must still be 1 after the replay, which shows
  // that the engine worked from the stored reply.
  ASSERT_EQ(move_request_ids().size(), 1u);

  auto replayed = replay();
  ASSERT_TRUE(replayed.ok()) << replayed.error().display_text();
  EXPECT_EQ(move_request_ids().size(), 1u);
  EXPECT_TRUE(moves().empty());
  expect_rekeyed();
}

TEST_F(FolderMovesTest, WithoutFolderMovesInTheCloudTheFilesGoAsDeletionsAndNewFiles) {
  // A 503 here is the cloud's way of saying that it takes no folder moves, so the pass succeeds
  // and drops the move instead of failing.
  cloud_.fault("GET", "/vault/folder-agents", FakeFault{.status = 503});
  pending("notes", "archive", "local");
  auto replayed = replay();
  ASSERT_TRUE(replayed.ok()) << replayed.error().display_text();
  EXPECT_TRUE(moves().empty());
  EXPECT_TRUE(move_request_ids().empty());

  ASSERT_TRUE(engine_->scan_local_changes().ok());
  auto pushes = state_->files_needing_push();
  ASSERT_TRUE(pushes.ok());
  std::map<std::string, std::pair<std::string, std::string>> hashes;
  // Each pair is the local hash and the remote hash. An empty local hash is a file gone from disk,
  // to be deleted in the cloud; an empty remote hash is a file the cloud does not have yet.
  for (const FileRecord& r : *pushes) hashes[r.path] = {r.local_hash, r.remote_hash};
  // The renamed folder's two files appear twice, as old and as new paths. "ideas/c.md" is missing
  // because nothing about it changed.
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"notes/a.md", {"", sha256_hex("A")}},
      {"notes/sub/b.md", {"", sha256_hex("B")}},
      {"archive/a.md", {sha256_hex("A"), ""}},
      {"archive/sub/b.md", {sha256_hex("B"), ""}},
  };
  EXPECT_EQ(hashes, expected);
}

TEST_F(FolderMovesTest, AReplyNamingNoFileMakesEveryFileUnderTheNewFolderGoAgain) {
  // The reply is accepted but lists no moved file, although two lie under the folder. Their
  // records still go to the new paths, with the remote hash emptied because the cloud confirmed
  // nothing for them.
  cloud_.on("POST", "/vault/move", FakeResponse::json({{"moves", Json::array()}, {"seq", 40}}));
  pending("notes", "archive", "local");
  auto replayed = replay();
  ASSERT_TRUE(replayed.ok()) << replayed.error().display_text();
  EXPECT_TRUE(moves().empty());
  auto pushes = state_->files_needing_push();
  ASSERT_TRUE(pushes.ok());
  std::vector<std::string> paths;
  for (const FileRecord& r : *pushes) {
    EXPECT_EQ(r.remote_hash, "") << r.path;
    paths.push_back(r.path);
  }
  // Sorted so that the check does not depend on the order of the push list.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"archive/a.md", "archive/sub/b.md"}));
}

TEST_F(FolderMovesTest, MovesGoInTheOrderTheyWereRecorded) {
  const std::string first = pending("notes", "archive", "local");
  const std::string second = pending("ideas", "later", "local");
  auto replayed = replay();
  ASSERT_TRUE(replayed.ok()) << replayed.error().display_text();
  // One pass sends both moves, the one recorded first going first.
  EXPECT_EQ(move_request_ids(), (std::vector<std::string>{first, second}));
  EXPECT_TRUE(moves().empty());
  EXPECT_TRUE(stored("later/c.md"));
}

TEST_F(FolderMovesTest, AFailingMoveEndsThePassAndLeavesItAndLaterMovesForTheNext) {
  struct Case {
    const char* name;
    // Runs after the moves are recorded and receives the id of the first, which is the one that
    // has to fail.
    std::function<void(const std::string& id)> arrange;
    std::string error;  // display text; empty: only the kind is checked
    SyncErrorKind kind;
    std::string owner = "";
    std::string from = "notes";
  };
  // The path cases are refused on their text: "x/../notes" would lead to "notes" and is still
  // invalid. The last two cases have valid folders and fail later, one while reading the stored
  // reply and one at the cloud.
  const std::vector<Case> cases = {
      {"another account's move", [](const std::string&) {},
       "authentication failed: The pending folder move belongs to a different account.", SyncErrorKind::kAuth,
       "someone-else"},
      {"an absolute folder", [](const std::string&) {}, "invalid path: /notes", SyncErrorKind::kInvalidPath,
       "", "/notes"},
      {"a folder with ..", [](const std::string&) {}, "invalid path: x/../notes", SyncErrorKind::kInvalidPath,
       "", "x/../notes"},
      {"the app's own state", [](const std::string&) {}, "invalid path: .noteloom/x",
       SyncErrorKind::kInvalidPath, "", ".noteloom/x"},
      {"an empty folder", [](const std::string&) {}, "invalid path: ", SyncErrorKind::kInvalidPath, "", ""},
      {"a stored reply that no longer reads",
       [this](const std::string& id) {
         // JSON text cut off after its first member name, so it cannot be parsed.
         ASSERT_TRUE(state_->folder_move_phase(id, "remote", std::string("{\"moves\":")).ok());
       },
       "", SyncErrorKind::kDecode},
      {"a refused request",
       [this](const std::string&) {
         cloud_.fault("POST", "/vault/move", FakeFault{.status = 500, .times = 1});
       },
       "", SyncErrorKind::kApi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const std::string id = pending(c.from, "archive", "local", /*rename=*/false, c.owner);
    // The bad source names are no folders to rename, so pending() leaves the disk alone and the
    // good one is renamed here.
    if (c.from == "notes") fs::rename(vault_ / "notes", vault_ / "archive");
    // Another account's move is the only one: the store takes no move of ours beside it.
    if (c.owner.empty()) pending("ideas", "later", "local");
    c.arrange(id);
    // Taken after arrange, so a phase or stored reply set there is part of what must survive the
    // failure.
    const auto before = moves();
    auto replayed = replay();
    ASSERT_FALSE(replayed.ok());
    EXPECT_EQ(replayed.error().kind(), c.kind);
    if (!c.error.empty()) {
      EXPECT_EQ(replayed.error().display_text(), c.error);
    }
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(moves(), before);
    EXPECT_TRUE(stored("ideas/c.md"));
  }
}

TEST_F(FolderMovesTest, ARefusedMoveIsSentAgainUnderTheSameRequestId) {
  // Fails one request only, so the first replay meets the fault and the second gets through.
  cloud_.fault("POST", "/vault/move", FakeFault{.status = 500, .times = 1});
  const std::string id = pending("notes", "archive", "local");
  ASSERT_FALSE(replay().ok());
  auto replayed = replay();
  ASSERT_TRUE(replayed.ok()) << replayed.error().display_text();
  // The id does not change between attempts. If the cloud had carried out the first one, a new id
  // would make the second look like another move.
  EXPECT_EQ(move_request_ids(), (std::vector<std::string>{id, id}));
  expect_rekeyed();
}

}  // namespace
}  // namespace noteloom::sync

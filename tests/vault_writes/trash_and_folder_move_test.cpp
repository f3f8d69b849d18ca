/*
 * Checks how trash_item() and rename_folder() treat what is already there, calling them directly
 * on a temporary vault. Trashed items keep their path below .trash; when that place is taken the
 * name gains a UTC time, and when that is taken too, a counter. Folder moves are checked through
 * the sync state, which records a move once an owner is known, from the stored connection or from
 * the state itself. Setup order matters: names are planted, or an account stored, before the call
 * under test.
 */
#include <regex>

#include "sync/credentials/credential_store.h"
#include "sync/state/sync_state.h"
#include "vault/guarded_writes.h"
#include "vault_writes_support.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;

using testing::FailingRename;
using testing::names_in;
using testing::WritesTest;

// Formats a time as the trash does in names, in UTC: 0 gives "19700101-000000". That is 15
// characters, well within the buffer.
std::string stamp_at(std::time_t when) {
  std::tm utc{};
  ::gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

class Trash : public WritesTest {};

TEST_F(Trash, KeepsThePathThenTimestampsTheName) {
  put("notes/a.md", "first");
  ASSERT_TRUE(trash_item(vault(), "notes/a.md").ok());
  EXPECT_EQ(read(".trash/notes/a.md"), "first");
  EXPECT_FALSE(exists("notes/a.md"));

  // The plain place is now taken, so the newcomer gets the time in its name and the earlier copy
  // stays where it was.
  put("notes/a.md", "second");
  ASSERT_TRUE(trash_item(vault(), "notes/a.md").ok());
  EXPECT_EQ(read(".trash/notes/a.md"), "first");
  const auto names = names_in(vault() / ".trash/notes");
  ASSERT_EQ(names.size(), 2u);
  // Reading by index relies on sorted names: '-' comes before '.', so "a-<time>.md" precedes
  // "a.md".
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(a-\d{8}-\d{6}\.md)"))) << names[0];
  EXPECT_EQ(read(".trash/notes/" + names[0]), "second");
}

TEST_F(Trash, NamesWithoutExtensionsFoldersAndTopLevelItems) {
  // The time goes before the last extension only, so "many.dots.tar.gz" keeps ".tar" in front of
  // it. A leading dot starts no extension: ".hidden" gets the time at its end.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"readme", R"(readme-\d{8}-\d{6})"},
      {"deep/x/.hidden", R"(\.hidden-\d{8}-\d{6})"},
      {"top.md", R"(top-\d{8}-\d{6}\.md)"},
      {"many.dots.tar.gz", R"(many\.dots\.tar-\d{8}-\d{6}\.gz)"},
  };
  for (const auto& [item, pattern] : cases) {
    SCOPED_TRACE(item);
    // Occupies the plain place first, so that the item trashed next has to take a new name.
    put(".trash/" + item, "old");
    put(item, "new");
    ASSERT_TRUE(trash_item(vault(), item).ok());
    EXPECT_EQ(read(".trash/" + item), "old");
    // Top-level items share .trash itself with what earlier cases left there, so matches of the
    // pattern are counted instead of entries.
    const fs::path parent = (vault() / ".trash" / item).parent_path();
    int matched = 0;
    for (const auto& name : names_in(parent)) {
      if (std::regex_match(name, std::regex(pattern))) {
        ++matched;
        EXPECT_EQ(testing::read_text(parent / name), "new");
      }
    }
    EXPECT_EQ(matched, 1);
  }

  // A folder named a.b moves whole under the name a-<time>.b.
  folder(".trash/box/a.b");
  put("box/a.b/inner/p.md", "P");
  ASSERT_TRUE(trash_item(vault(), "box/a.b").ok());
  const auto names = names_in(vault() / ".trash/box");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[1], "a.b");
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(a-\d{8}-\d{6}\.b)"))) << names[0];
  EXPECT_EQ(read(".trash/box/" + names[0] + "/inner/p.md"), "P");
  EXPECT_FALSE(exists("box/a.b"));
}

TEST_F(Trash, ACollisionInTheSameSecondNeverReplacesAnEarlierItem) {
  // Every timestamped name this test could meet is already taken, as by trashes made in the same
  // second; the next items must get counters and every earlier copy must survive.
  put(".trash/notes/a.md", "plain place");
  // The window runs from two seconds ago to thirty seconds ahead, 33 names in all, so the test
  // need not know in which second each call lands. Each planted file contains its own name, which
  // lets the check below spot a replaced one.
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> planted;
  for (std::time_t t = now - 2; t <= now + 30; ++t) {
    planted.push_back("a-" + stamp_at(t) + ".md");
    put(".trash/notes/" + planted.back(), planted.back());
  }
  for (const char* content : {"one", "two", "three"}) {
    put("notes/a.md", content);
    ASSERT_TRUE(trash_item(vault(), "notes/a.md").ok());
  }
  EXPECT_EQ(read(".trash/notes/a.md"), "plain place");
  for (const auto& name : planted) EXPECT_EQ(read(".trash/notes/" + name), name);
  std::vector<std::string> contents;
  for (const auto& name : names_in(vault() / ".trash/notes")) {
    // The extra "-\d+" matches names with a counter and leaves out the planted ones, which end
    // after the time.
    if (std::regex_match(name, std::regex(R"(a-\d{8}-\d{6}-\d+\.md)"))) {
      contents.push_back(read(".trash/notes/" + name));
    }
  }
  // Sorted by text, so the check does not depend on which item got which counter; "three" comes
  // before "two".
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"one", "three", "two"}));
}

class FolderMove : public WritesTest {
 public:
  // Opens the state afresh, so it reports what was stored on disk. ASSERT macros cannot be used in
  // a function that returns a value, hence EXPECT with an explicit way out before a failed result
  // is dereferenced.
  std::vector<sync::FolderMove> moves() const {
    auto state = sync::SyncState::open(vault());
    EXPECT_TRUE(state.ok());
    if (!state) return {};
    auto listed = (*state)->folder_moves();
    EXPECT_TRUE(listed.ok());
    return listed ? *listed : std::vector<sync::FolderMove>{};
  }
  // Stores a connection whose user id becomes the owner of later moves. It has to run before
  // rename_folder().
  void sign_in(const std::string& user) const {
    sync::keychain::ConnectionMetadata connection{"https://api.invalid", user, "u@example.com", "dev-1",
                                                  "Desk"};
    ASSERT_TRUE(sync::keychain::store_connection("token-not-logged", connection).ok());
  }
};

TEST_F(FolderMove, WithoutAnAccountNothingIsRecordedButTheStateExists) {
  put("a/p.md");
  ASSERT_TRUE(rename_folder(vault(), "a", "b").ok());
  EXPECT_TRUE(exists("b/p.md"));
  EXPECT_TRUE(exists(".noteloom/sync.db"));
  EXPECT_TRUE(moves().empty());
}

TEST_F(FolderMove, TheStoredAccountOwnsTheMoveWhichEndsInPhaseLocal) {
  sign_in("user-7");
  put("a/p.md");
  // The folder "x" does not exist yet; the move has to create it.
  ASSERT_TRUE(rename_folder(vault(), "a", "x/b").ok());
  const auto recorded = moves();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].owner, "user-7");
  EXPECT_EQ(recorded[0].from_path, "a");
  EXPECT_EQ(recorded[0].to_path, "x/b");
  EXPECT_EQ(recorded[0].phase, "local");
  // The folder has moved on disk, but no outcome of syncing the move is stored yet.
  EXPECT_FALSE(recorded[0].result.has_value());
}

TEST_F(FolderMove, TheStatesOwnerIsUsedWithoutAConnection) {
  {
    // The inner block closes this handle before rename_folder() works with the same state.
    auto state = sync::SyncState::open(vault());
    ASSERT_TRUE(state.ok());
    ASSERT_TRUE((*state)->bind_folder_owner("owner-3").ok());
  }
  folder("a");
  ASSERT_TRUE(rename_folder(vault(), "a", "b").ok());
  const auto recorded = moves();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].owner, "owner-3");
  EXPECT_EQ(recorded[0].phase, "local");
}

TEST_F(FolderMove, AFailedRenameWithdrawsItsMove) {
  sign_in("user-7");
  put("a/p.md");
  // Only the rename itself fails; other file operations stay real. The folder must remain and no
  // record may claim that it moved.
  FailingRename failing;
  EXPECT_EQ(rename_folder(vault(), "a", "b", failing).error(),
            "Failed to move folder: Input/output error (os error 5)");
  EXPECT_TRUE(exists("a/p.md"));
  EXPECT_FALSE(exists("b"));
  EXPECT_TRUE(moves().empty());
}

TEST_F(FolderMove, IntoItselfIsRefusedBeforeAnyMoveIsRecorded) {
  sign_in("user-7");
  folder("a");
  EXPECT_EQ(rename_folder(vault(), "a", "a/b").error(), "Cannot move a folder into itself");
  EXPECT_TRUE(names_in(vault() / "a").empty());
  EXPECT_EQ(rename_folder(vault(), "a", "a/x/y").error(), "Cannot move a folder into itself");
  // The parent of the target is made before the refusal, so "a/x" is left behind. For "a/b" the
  // parent is "a" itself, which is why the folder was still empty above.
  EXPECT_TRUE(exists("a/x"));
  EXPECT_FALSE(exists("a/x/y"));
  // No state folder means that nothing was recorded. Calling moves() here would open the state and
  // defeat this check.
  EXPECT_FALSE(exists(".noteloom"));
}

TEST_F(FolderMove, TheHundredAndFirstPendingMoveIsRefusedAndTheFolderStays) {
  sign_in("user-7");
  // Nothing syncs between these moves, so all hundred stay pending and fill the limit exactly.
  for (int i = 0; i < 100; ++i) {
    folder("f" + std::to_string(i));
    ASSERT_TRUE(rename_folder(vault(), "f" + std::to_string(i), "g" + std::to_string(i)).ok()) << i;
  }
  folder("last");
  EXPECT_EQ(rename_folder(vault(), "last", "moved").error(),
            "other: Finish syncing pending folder moves before adding more.");
  EXPECT_TRUE(exists("last"));
  EXPECT_FALSE(exists("moved"));
  // The refused move must not leave a record of its own.
  EXPECT_EQ(moves().size(), 100u);
}

}  // namespace
}  // namespace noteloom::vault

// Every command that takes a vault-relative path, called as a hostile web page could: through
// symbolic links that lead out of the vault, with NUL bytes, and at the app's own state. Each is
// refused or accepted as the vault's resolver decides, and nothing outside the vault ever changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "vault_writes_support.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;

// Every file and folder below `root` with its bytes ("/" for folders, "->target" for links).
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keys are paths relative to the root and a std::map keeps them sorted, so two snapshots compare
  // equal whatever order the file system lists entries in. An added, removed or rewritten file
  // makes them differ.
  std::map<std::string, std::string> files;
  // By default this iterator lists a link to a folder but does not descend into it, so the walk
  // stays below the root.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    // The link check has to come first: is_directory() follows links, so a link to a folder would
    // otherwise be recorded as a plain "/" and its target would go unchecked.
    if (it->is_symlink()) {
      files[name] = "->" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      files[name] = "/";
    } else {
      files[name] = noteloom::testing::read_text(it->path());
    }
  }
  return files;
}

// Builds a vault beside a second temporary folder that plays the rest of the disk, with links from
// the one into the other. Tests send commands through call() and compare the second folder with
// before_.
class PathSafetyCommands : public testing::WritesTest {
 public:
  void SetUp() override {
    // The base step points NOTELOOM_DATA_DIR at a private folder, which must happen before a
    // command runs.
    WritesTest::SetUp();
    put_outside("secret.md", "outside secret words");
    put_outside("existing.md", "outside existing page");
    put_outside("sub/x.md", "outside nested page");
    put("notes/page.md", "inside page");
    put(".noteloom/state.txt", "state");
    put("_meta/settings.json", "{\"theme\":\"dark\"}");
    put("_meta/favorites.json", "[]");
    put("_meta/templates/daily.md", "daily");
    // Three links lead out of the vault: linkfile.md to a file, linkdir to a whole folder, and
    // leak.md from among the templates. alias leads to the vault's own notes folder, so it shows
    // that links as such are not refused.
    fs::create_symlink(outside_.path() / "secret.md", vault() / "linkfile.md");
    fs::create_directory_symlink(outside_.path(), vault() / "linkdir");
    fs::create_directory_symlink(vault() / "notes", vault() / "alias");
    fs::create_symlink(outside_.path() / "secret.md", vault() / "_meta/templates/leak.md");
    // Taken after the last put_outside() call. A test that adds files outside later has to take it
    // again, or its own setup would count as a change.
    before_ = snapshot(outside_.path());
  }

  void put_outside(const std::string& relative, const std::string& content) const {
    const fs::path path = outside_.path() / relative;
    // An ofstream does not create missing parent folders, so "sub/x.md" needs "sub" to be made
    // first.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  CommandReply call(const std::string& name, Json args) {
    // The arguments come in by value, so adding the vault path here leaves the caller's table
    // entry as it was, and the cases list just what differs between them.
    args["vaultPath"] = vault().string();
    return noteloom::testing::call_command(name, std::move(args), app_);
  }

  noteloom::testing::TempDir outside_{"outside"};
  // The state of outside_ that tests expect to find unchanged after their commands.
  std::map<std::string, std::string> before_;
  noteloom::testing::FakeApp app_;
};

// The explicit length is needed: built from the literal alone, the string would end at the first
// NUL and hold just "a". Six counts a, NUL, b, dot, m and d.
const std::string kNul("a\0b.md", 6);
// Here the NUL is the fifth and last character. Cut at the NUL, the name would be a perfectly
// ordinary "a.md", so this catches a check that looks at the shortened name.
const std::string kTrailingNul("a.md\0", 5);

TEST_F(PathSafetyCommands, EachCommandRefusesOrAcceptsAndNothingOutsideChanges) {
  // `accepted` says whether the command replies without an error, not what it answers: a
  // successful reply may still be false.
  struct Case {
    const char* command;
    Json args;
    bool accepted;
  };
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  // The cases share one vault and run in order, and some need what earlier ones left.
  // alias/content.md is created, renamed to alias/renamed.md and then trashed; alias/made is
  // created, refused a move to linkdir/made and then moved to "moved". linkfile.md is deleted last
  // because the cases before it still go through that link. Keep this order when adding a case.
  const Case cases[] = {
      // Reads.
      {"read_page", {{"pagePath", "linkfile.md"}}, false},
      {"read_page", {{"pagePath", "linkdir/existing.md"}}, false},
      {"read_page", {{"pagePath", "linkdir/sub/x.md"}}, false},
      {"read_page", {{"pagePath", "alias/page.md"}}, true},
      {"read_page", {{"pagePath", kNul}}, false},
      {"read_page", {{"pagePath", ".noteloom/sync.db"}}, false},
      {"read_page", {{"pagePath", "_meta/settings.json"}}, false},
      {"read_template", {{"name", "leak"}}, false},
      {"read_template", {{"name", "daily"}}, true},
      {"check_path_exists", {{"path", "linkdir/existing.md"}}, true},  // answers false, checked below
      // Page writes.
      {"write_page", {{"pagePath", "linkfile.md"}, {"content", "overwritten"}}, false},
      {"write_page", {{"pagePath", "linkdir/new.md"}, {"content", "new"}}, false},
      {"write_page", {{"pagePath", "linkdir/sub/x.md"}, {"content", "overwritten"}}, false},
      {"write_page", {{"pagePath", "alias/written.md"}, {"content", "through an inside link"}}, true},
      {"write_page", {{"pagePath", kNul}, {"content", "x"}}, false},
      {"write_page", {{"pagePath", kTrailingNul}, {"content", "x"}}, false},
      {"write_page", {{"pagePath", ".noteloom/sync.db"}, {"content", "x"}}, false},
      {"write_page", {{"pagePath", "_meta/settings.json"}, {"content", "x"}}, false},
      {"write_page", {{"pagePath", "_meta/templates/daily.md"}, {"content", "my daily"}}, true},
      {"create_page", {{"pagePath", "linkdir/new.md"}, {"title", "T"}}, false},
      {"create_page", {{"pagePath", "linkdir/sub/new.md"}, {"title", "T"}}, false},
      {"create_page", {{"pagePath", kNul}, {"title", "T"}}, false},
      {"create_page", {{"pagePath", "_meta/favorites.json"}, {"title", "T"}}, false},
      {"create_page", {{"pagePath", "alias/created.md"}, {"title", "T"}}, true},
      {"create_page_content", {{"pagePath", "linkdir/new.md"}, {"content", "x"}}, false},
      {"create_page_content", {{"pagePath", ".noteloom/new.md"}, {"content", "x"}}, false},
      {"create_page_content", {{"pagePath", "alias/content.md"}, {"content", "x"}}, true},
      {"delete_page", {{"pagePath", "linkdir/existing.md"}}, false},
      {"delete_page", {{"pagePath", ".noteloom/state.txt"}}, false},
      {"delete_page", {{"pagePath", "_meta/settings.json"}}, false},
      {"rename_page", {{"oldPath", "linkdir/existing.md"}, {"newPath", "stolen.md"}}, false},
      {"rename_page", {{"oldPath", "notes/page.md"}, {"newPath", "linkdir/moved.md"}}, false},
      {"rename_page", {{"oldPath", "_meta/favorites.json"}, {"newPath", "f.md"}}, false},
      {"rename_page", {{"oldPath", "alias/content.md"}, {"newPath", "alias/renamed.md"}}, true},
      {"trash_item", {{"itemPath", "linkdir/existing.md"}}, false},
      {"trash_item", {{"itemPath", ".noteloom"}}, false},
      {"trash_item", {{"itemPath", "_meta/settings.json"}}, false},
      {"trash_item", {{"itemPath", "alias/renamed.md"}}, true},
      // Folders.
      {"create_folder", {{"folderPath", "linkdir/made"}}, false},
      {"create_folder", {{"folderPath", "linkdir/sub/made"}}, false},
      {"create_folder", {{"folderPath", kNul}}, false},
      {"create_folder", {{"folderPath", ".noteloom/made"}}, false},
      {"create_folder", {{"folderPath", "_meta/favorites.json"}}, false},
      {"create_folder", {{"folderPath", "alias/made"}}, true},
      {"delete_folder", {{"folderPath", "linkdir/sub"}}, false},
      {"delete_folder", {{"folderPath", ".noteloom"}}, false},
      {"rename_folder", {{"oldPath", "linkdir/sub"}, {"newPath", "taken"}}, false},
      {"rename_folder", {{"oldPath", "alias/made"}, {"newPath", "linkdir/made"}}, false},
      {"rename_folder", {{"oldPath", "_meta"}, {"newPath", "meta"}}, false},
      {"rename_folder", {{"oldPath", "alias/made"}, {"newPath", "moved"}}, true},
      // Binary files.
      {"write_binary_file", {{"filePath", "linkfile.md"}, {"data", bytes}}, false},
      {"write_binary_file", {{"filePath", "linkdir/sub/x.md"}, {"data", bytes}}, false},
      {"write_binary_file", {{"filePath", kNul}, {"data", bytes}}, false},
      {"write_binary_file", {{"filePath", "_meta/settings.json"}, {"data", bytes}}, false},
      {"write_binary_file", {{"filePath", "_assets/cover.png"}, {"data", bytes}}, true},
      // The link itself is an entry of the vault: deleting it leaves its target alone.
      {"delete_page", {{"pagePath", "linkfile.md"}}, true},
  };
  for (const auto& c : cases) {
    // Puts the command and its arguments into the failure message, since the checks below are the
    // same lines for the whole table.
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto reply = call(c.command, c.args);
    // A non-fatal check, so one wrong case does not hide the ones after it. The message shows the
    // reply when there is one and the error otherwise.
    EXPECT_EQ(reply.ok(), c.accepted) << (reply ? reply->dump() : reply.error());
    // Compared after each case rather than once at the end, so a change outside is pinned on the
    // command that made it. Accepted commands are held to it as well.
    EXPECT_EQ(snapshot(outside_.path()), before_);
  }

  // The file does exist behind the link, yet the answer is a plain false, the same as for a
  // missing page, and not an error.
  EXPECT_EQ(*call("check_path_exists", {{"path", "linkdir/existing.md"}}), Json(false));
  // Written as alias/written.md and read back under notes, which proves that the write went
  // through the link to the real folder.
  EXPECT_EQ(read("notes/written.md"), "through an inside link");
  // Templates are the part of _meta that these cases can write; the settings and favorites checked
  // below keep the bytes SetUp() gave them.
  EXPECT_EQ(read("_meta/templates/daily.md"), "my daily");
  EXPECT_EQ(read(".noteloom/state.txt"), "state");
  EXPECT_EQ(read("_meta/settings.json"), "{\"theme\":\"dark\"}");
  EXPECT_EQ(read("_meta/favorites.json"), "[]");
  // alias/made was really notes/made, and the last folder case moved it to the top of the vault.
  EXPECT_TRUE(fs::is_directory(vault() / "moved"));
  EXPECT_FALSE(exists("a"));  // what a NUL used to cut the name down to
  // exists() looks at the link itself without following it, so false means the link is gone. The
  // snapshot after that last case showed its target still there.
  EXPECT_FALSE(exists("linkfile.md"));
}

// Pins the exact texts. The same reason is worded per command: write_page gives it as a sentence,
// while create_folder and read_page put it after their own "Failed to" prefix. A NUL is reported
// as an invalid argument, with the names of the argument and the command.
TEST_F(PathSafetyCommands, RefusalsSayWhy) {
  EXPECT_EQ(call("write_page", {{"pagePath", "linkdir/new.md"}, {"content", "x"}}).error(),
            "The page would lie outside the vault through a symbolic link.");
  EXPECT_EQ(call("create_folder", {{"folderPath", "linkdir/made"}}).error(),
            "Failed to create folder: the folder would lie outside the vault through a symbolic link.");
  EXPECT_EQ(call("write_page", {{"pagePath", ".noteloom/sync.db"}, {"content", "x"}}).error(),
            "The page path names NoteLoom's own state, which only NoteLoom's own commands change.");
  EXPECT_EQ(call("write_page", {{"pagePath", kNul}, {"content", "x"}}).error(),
            "invalid args `pagePath` for command `write_page`: a path must not contain a NUL character");
  EXPECT_EQ(call("read_page", {{"pagePath", "linkfile.md"}}).error(),
            "Failed to read file: the page would lie outside the vault through a symbolic link.");
}

// Commands that walk the whole vault take no path from the caller, so links met on the way are
// what could lead them out.
TEST_F(PathSafetyCommands, ScansNeverReturnContentFromOutside) {
  put("notes/inside-link-target.md", "inside words");
  fs::create_symlink(vault() / "notes/inside-link-target.md", vault() / "inside-link.md");
  // All three files outside contain this word and no file inside does, so a single hit would mean
  // that a link had been followed out.
  auto outside = call("search_vault", {{"query", "outside"}});
  ASSERT_TRUE(outside) << outside.error();
  EXPECT_EQ(*outside, Json::array());
  auto inside = call("search_vault", {{"query", "inside words"}});
  ASSERT_TRUE(inside) << inside.error();
  // The page also lies behind alias, so a scan that entered linked folders and listed it there
  // again would find more than two.
  EXPECT_EQ(inside->size(), 2u) << inside->dump();  // the page and the link that stays inside

  auto pages = call("get_all_pages", Json::object());
  ASSERT_TRUE(pages) << pages.error();
  // "secret" is both in the name of the target of linkfile.md and in its text, so the search of
  // the whole reply catches either one.
  EXPECT_EQ(pages->dump().find("secret"), std::string::npos) << pages->dump();
  auto metadata = call("get_all_pages_metadata", Json::object());
  ASSERT_TRUE(metadata) << metadata.error();
  EXPECT_EQ(metadata->dump().find("outside"), std::string::npos) << metadata->dump();
}

TEST_F(PathSafetyCommands, TheFolderTreeShowsOnlyLinksThatStayInside) {
  auto tree = noteloom::testing::call_command("open_vault", {{"path", vault().string()}}, app_);
  ASSERT_TRUE(tree) << tree.error();
  std::vector<std::string> names;
  for (const auto& child : (*tree)["children"]) names.push_back(child["name"].get<std::string>());
  // Compares the full list in order, so linkdir must be missing while alias, also a link to a
  // folder, stays. The vault's .noteloom and _meta folders are not listed either.
  EXPECT_EQ(names, (std::vector<std::string>{"alias", "notes"}));
}

TEST_F(PathSafetyCommands, WikilinkRewriteNeverWritesOutside) {
  put_outside("linked.md", "see [[old]]");
  fs::create_symlink(outside_.path() / "linked.md", vault() / "linked.md");
  put("notes/links.md", "see [[old]]");
  // The page added outside above has to be part of the expected state.
  before_ = snapshot(outside_.path());
  // The answer counts rewritten files. Two names in the vault lead to a matching link, and just
  // notes/links.md counts.
  EXPECT_EQ(*call("update_wikilinks", {{"oldName", "old"}, {"newName", "new"}}), Json(1));
  EXPECT_EQ(read("notes/links.md"), "see [[new]]");
  EXPECT_EQ(snapshot(outside_.path()), before_);
}

}  // namespace
}  // namespace noteloom::vault

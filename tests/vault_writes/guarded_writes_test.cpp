/*
 * Runs the guarded write operations directly on a scratch vault and checks their exact error texts
 * and what they leave on disk. A table covers success and failure for each operation, with a fresh
 * vault per row and file operations that fail on purpose where a real fault is hard to cause. The
 * later tests look at the files instead: contents after success, no replacement or leftovers after
 * a failed create, and nothing touched after a refusal. They also fix the order of the checks,
 * since the path form is judged before the protection and before the file system.
 */
#include "vault/guarded_writes.h"

#include <unistd.h>

#include <ctime>
#include <functional>

#include "sync/document_bundles/write_guard.h"
#include "vault_writes_support.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;

using testing::DevNullCreate;
using testing::FailingRename;
using testing::WritesTest;

using Op = std::function<Status<>(const fs::path&)>;

// One row of the table: setup prepares the emptied vault, run makes the single call under test,
// and error says how it must end.
struct Case {
  const char* label;
  // May be null, when the row needs nothing but an empty vault.
  std::function<void(WritesTest&)> setup;
  Op run;
  std::string error;    // "" for success
  bool prefix = false;  // `error` is a prefix followed by the system's text
};

class GuardedWrites : public WritesTest {
 protected:
  void run_table(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.label);
      // Rows reuse names such as a.md and d, so each one starts from an empty vault; otherwise the
      // leftovers of one row would decide the result of the next.
      fs::remove_all(vault());
      fs::create_directories(vault());
      if (c.setup) c.setup(*this);
      auto result = c.run(vault());
      if (c.error.empty()) {
        EXPECT_TRUE(result.ok()) << result.error();
      } else if (result.ok()) {
        ADD_FAILURE() << "succeeded; expected " << c.error;
      } else if (c.prefix) {
        // The text must go on after the prefix, so a message that lost the system's reason fails.
        // The reason itself is left open and only its "(os error " mark is checked below.
        EXPECT_TRUE(result.error().starts_with(c.error) && result.error().size() > c.error.size())
            << result.error();
        EXPECT_NE(result.error().find(" (os error "), std::string::npos) << result.error();
      } else {
        EXPECT_EQ(result.error(), c.error);
      }
    }
  }
};

// The local day as the page template writes it, for comparing with the created and updated lines
// of a new page.
std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // Four digits, two and two with two hyphens make ten characters, plus the ending zero.
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

TEST_F(GuardedWrites, EachOperationSucceedsAndFailsWithItsTexts) {
  // Writing to a descriptor opened for reading only fails with EBADF, the "os error 9" of the
  // write row below.
  DevNullCreate unwritable(O_RDONLY);
  // Here the write to /dev/null succeeds, but the device cannot be flushed, so the failure is
  // EINVAL, "os error 22", and comes from the flush step. The table's lambdas hold these objects
  // by reference, so they must outlive run_table.
  DevNullCreate unflushable(O_WRONLY);
  FailingRename failing_rename;
  // The link's target does not exist, so a check that follows links sees nothing there. Only the
  // exclusive creation notices the name is taken, which is why the row expects "File exists" from
  // the system and not "Page already exists".
  const auto dangling = [](WritesTest& t) { fs::create_symlink("nowhere", t.vault_.path() / "dangling.md"); };
  // A plain file where a path needs a folder, so the parents of f.md/x.md cannot be made.
  const auto file_in_way = [](WritesTest& t) { t.put("f.md"); };
  std::vector<Case> cases = {
      {"write_page new folder", nullptr, [](auto& v) { return write_page(v, "n/new.md", "x"); }, ""},
      {"write_page parent is a file", file_in_way, [](auto& v) { return write_page(v, "f.md/x.md", "x"); },
       "Failed to create directories: ", true},
      {"write_page onto a folder", [](WritesTest& t) { t.folder("d.md"); },
       [](auto& v) { return write_page(v, "d.md", "x"); }, "Failed to write file: ", true},
      {"create_page", nullptr, [](auto& v) { return create_page(v, "new/T.md", "T"); }, ""},
      {"create_page existing", [](WritesTest& t) { t.put("a.md"); },
       [](auto& v) { return create_page(v, "a.md", "A"); }, "Page already exists"},
      {"create_page existing folder", [](WritesTest& t) { t.folder("d"); },
       [](auto& v) { return create_page(v, "d", "A"); }, "Page already exists"},
      {"create_page parent is a file", file_in_way, [](auto& v) { return create_page(v, "f.md/x.md", "x"); },
       "Failed to create directories: ", true},
      {"create_page over a dangling link", dangling,
       [](auto& v) { return create_page(v, "dangling.md", "x"); },
       "Failed to create file: File exists (os error 17)"},
      {"create_page write fails", nullptr, [&](auto& v) { return create_page(v, "w.md", "x", unwritable); },
       "Failed to write new page: Bad file descriptor (os error 9)"},
      {"create_page flush fails", nullptr, [&](auto& v) { return create_page(v, "w.md", "x", unflushable); },
       "Failed to write new page: Invalid argument (os error 22)"},
      {"create_page_content", [](WritesTest& t) { t.folder("n"); },
       [](auto& v) { return create_page_content(v, "n/c.md", "C"); }, ""},
      {"create_page_content existing", [](WritesTest& t) { t.put("a.md", "old"); },
       [](auto& v) { return create_page_content(v, "a.md", "new"); },
       "Page already exists or cannot be created: File exists (os error 17)"},
      {"create_page_content missing folder", nullptr,
       [](auto& v) { return create_page_content(v, "no/c.md", "C"); },
       "No such file or directory (os error 2)"},
      {"create_page_content through a link out",
       [](WritesTest& t) { fs::create_symlink("/tmp", t.vault_.path() / "out"); },
       [](auto& v) { return create_page_content(v, "out/c.md", "C"); },
       "The new page must stay inside this vault"},
      {"delete_page", [](WritesTest& t) { t.put("a.md"); }, [](auto& v) { return delete_page(v, "a.md"); },
       ""},
      {"delete_page missing", nullptr, [](auto& v) { return delete_page(v, "a.md"); }, "File does not exist"},
      {"delete_page folder", [](WritesTest& t) { t.folder("d"); },
       [](auto& v) { return delete_page(v, "d"); }, "Failed to delete file: Is a directory (os error 21)"},
      {"rename_page into new folder", [](WritesTest& t) { t.put("a.md"); },
       [](auto& v) { return rename_page(v, "a.md", "x/y/b.md"); }, ""},
      {"rename_page missing", nullptr, [](auto& v) { return rename_page(v, "a.md", "b.md"); },
       "Source file does not exist"},
      {"rename_page onto a page",
       [](WritesTest& t) {
         // Both pages exist. A bare POSIX rename would replace b.md without a word, so the
         // destination has to be checked first.
         t.put("a.md");
         t.put("b.md");
       },
       [](auto& v) { return rename_page(v, "a.md", "b.md"); }, "A page already exists at that path"},
      {"rename_page parent is a file",
       [](WritesTest& t) {
         // The new page's parent would have to be the file f.md, so the rename stops while making
         // folders; the system's text comes back without a prefix here, unlike in write_page.
         t.put("a.md");
         t.put("f.md");
       },
       [](auto& v) { return rename_page(v, "a.md", "f.md/b.md"); }, "File exists (os error 17)"},
      {"rename_page rename fails", [](WritesTest& t) { t.put("a.md"); },
       [&](auto& v) { return rename_page(v, "a.md", "b.md", failing_rename); },
       "Failed to rename: Input/output error (os error 5)"},
      {"trash_item", [](WritesTest& t) { t.put("n/a.md"); }, [](auto& v) { return trash_item(v, "n/a.md"); },
       ""},
      {"trash_item missing", nullptr, [](auto& v) { return trash_item(v, "n/a.md"); }, "Not found: n/a.md"},
      {"trash_item trash is a file",
       [](WritesTest& t) {
         // The trash folder cannot be made where a file has its name.
         t.put("a.md");
         t.put(".trash");
       },
       [](auto& v) { return trash_item(v, "a.md"); }, "File exists (os error 17)"},
      {"trash_item rename fails", [](WritesTest& t) { t.put("a.md"); },
       [&](auto& v) { return trash_item(v, "a.md", failing_rename); },
       "Failed to trash: Input/output error (os error 5)"},
      {"delete_folder",
       [](WritesTest& t) {
         // These two files do not count as contents, so a folder holding just them is deleted as
         // if empty.
         t.put("d/.noteloom-folder.md");
         t.put("d/.DS_Store");
       },
       [](auto& v) { return delete_folder(v, "d"); }, ""},
      {"delete_folder empty", [](WritesTest& t) { t.folder("d"); },
       [](auto& v) { return delete_folder(v, "d"); }, ""},
      {"delete_folder a file", [](WritesTest& t) { t.put("a.md"); },
       [](auto& v) { return delete_folder(v, "a.md"); }, "Not a directory"},
      {"delete_folder missing", nullptr, [](auto& v) { return delete_folder(v, "d"); }, "Not a directory"},
      {"delete_folder hidden entry",
       [](WritesTest& t) {
         // The first file alone would be ignored; .hidden is what blocks the deletion. A leading
         // dot is not enough to be passed over.
         t.put("d/.noteloom-folder.md");
         t.put("d/.hidden");
       },
       [](auto& v) { return delete_folder(v, "d"); },
       "Folder is not empty. Delete or move its contents first."},
      {"delete_folder subfolder", [](WritesTest& t) { t.folder("d/e"); },
       [](auto& v) { return delete_folder(v, "d"); },
       "Folder is not empty. Delete or move its contents first."},
      {"delete_folder a link to a folder",
       [](WritesTest& t) {
         // The folder is empty and could be deleted under its own name, yet through the link it is
         // refused: the link itself is judged, not what it points to.
         t.folder("d");
         fs::create_symlink("d", t.vault_.path() / "l");
       },
       [](auto& v) { return delete_folder(v, "l"); }, "Not a directory"},
      {"rename_folder", [](WritesTest& t) { t.put("a/p.md"); },
       [](auto& v) { return rename_folder(v, "a", "x/b"); }, ""},
      {"rename_folder missing", nullptr, [](auto& v) { return rename_folder(v, "a", "b"); },
       "Source folder does not exist: a"},
      {"rename_folder a file", [](WritesTest& t) { t.put("a.md"); },
       [](auto& v) { return rename_folder(v, "a.md", "b"); }, "Source is not a folder: a.md"},
      {"rename_folder onto existing",
       [](WritesTest& t) {
         // The destination is a file, not a folder; whatever holds the name stops the move.
         t.folder("a");
         t.put("b.md");
       },
       [](auto& v) { return rename_folder(v, "a", "b.md"); }, "Destination already exists: b.md"},
      {"rename_folder into itself", [](WritesTest& t) { t.folder("a"); },
       [](auto& v) { return rename_folder(v, "a", "a/b"); }, "Cannot move a folder into itself"},
      {"rename_folder rename fails", [](WritesTest& t) { t.folder("a"); },
       [&](auto& v) { return rename_folder(v, "a", "b", failing_rename); },
       "Failed to move folder: Input/output error (os error 5)"},
  };
  run_table(cases);
}

TEST_F(GuardedWrites, SuccessfulWritesLeaveTheExpectedFiles) {
  // The first write makes the missing folder n, the second replaces the file it left.
  ASSERT_TRUE(write_page(vault(), "n/a.md", "one").ok());
  ASSERT_TRUE(write_page(vault(), "n/a.md", "two").ok());
  EXPECT_EQ(read("n/a.md"), "two");

  ASSERT_TRUE(create_page(vault(), "new/T.md", "My \"T\"").ok());
  const std::string d = today();
  // Both dates of a new page are the same day, and the title appears twice, in the header and as
  // the heading.
  EXPECT_EQ(read("new/T.md"), "---\ntitle: \"My \"T\"\"\narea: capture\ntype: note\ncreated: " + d +
                                  "\nupdated: " + d + "\nconfidence: low\ntags: []\n---\n\n# My \"T\"\n\n");

  // This one does not make folders, as the table's "missing folder" row shows; it relies on n from
  // the first write.
  ASSERT_TRUE(create_page_content(vault(), "n/c.md", "C").ok());
  EXPECT_EQ(read("n/c.md"), "C");
  // A temporary file left beside the pages by a write or a create would show up in this list.
  EXPECT_EQ(testing::names_in(vault() / "n"), (std::vector<std::string>{"a.md", "c.md"}));

  // Neither m nor m/k exists yet; the rename makes both.
  ASSERT_TRUE(rename_page(vault(), "n/c.md", "m/k/c2.md").ok());
  EXPECT_EQ(read("m/k/c2.md"), "C");
  EXPECT_FALSE(exists("n/c.md"));

  ASSERT_TRUE(delete_page(vault(), "m/k/c2.md").ok());
  EXPECT_FALSE(exists("m/k/c2.md"));
  // delete_page removes the file for good; only trash_item goes by way of .trash.
  EXPECT_FALSE(exists(".trash"));

  put("d/.noteloom-folder.md");
  put("d/.DS_Store");
  ASSERT_TRUE(delete_folder(vault(), "d").ok());
  EXPECT_FALSE(exists("d"));

  // The page sits two levels down, to show that the whole tree moves and that the missing parent
  // dst is made.
  put("src/inner/p.md", "P");
  ASSERT_TRUE(rename_folder(vault(), "src", "dst/moved").ok());
  EXPECT_EQ(read("dst/moved/inner/p.md"), "P");
  EXPECT_FALSE(exists("src"));
}

TEST_F(GuardedWrites, FailedCreatesNeverReplaceAndLeaveNoTemporaryFile) {
  put("a.md", "old");
  EXPECT_EQ(create_page(vault(), "a.md", "A").error(), "Page already exists");
  auto created = create_page_content(vault(), "a.md", "new");
  ASSERT_FALSE(created.ok());
  // Stopped at the creation step, with its text already prepared, the call must still leave the
  // old page as it was.
  EXPECT_EQ(read("a.md"), "old");
  EXPECT_EQ(testing::names_in(vault()), (std::vector<std::string>{"a.md"}));
  // A dangling link is not "found", yet the exclusive creation neither replaces it nor writes
  // through it.
  fs::create_symlink("target.md", vault() / "b.md");
  EXPECT_FALSE(create_page(vault(), "b.md", "B").ok());
  EXPECT_FALSE(create_page_content(vault(), "b.md", "B").ok());
  // Following the link would have created its target, so the absence of target.md shows nothing
  // was written through it.
  EXPECT_FALSE(exists("target.md"));
  // b.md in this list is the link itself, still in place.
  EXPECT_EQ(testing::names_in(vault()), (std::vector<std::string>{"a.md", "b.md"}));
}

TEST_F(GuardedWrites, CreatePageContentRefusesPathsOutsideItsRule) {
  // The folder exists, so a path under it can only be refused for its form and not for a missing
  // parent.
  folder("a");
  // Each path breaks the rule in some way: dot steps, a doubled or leading slash, a backslash, an
  // empty path, a trailing slash, or an ending other than ".md". The ending is case-sensitive, so
  // b.MD fails too.
  for (const char* path :
       {"a/../b.md", "./b.md", "a//b.md", "/b.md", "b.MD", "b.txt", "", "a\\b.md", "a/", ".md/"}) {
    EXPECT_EQ(create_page_content(vault(), path, "x").error(), "Invalid new page path") << path;
  }
  EXPECT_EQ(testing::names_in(vault()), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(testing::names_in(vault() / "a").empty());
}

// Protecting one page also blocks moving, trashing or deleting any folder above it, since that
// would take the page along. The rows use both its direct parent and the folder above that.
TEST_F(GuardedWrites, ProtectedPagesAndTheirFoldersAreRefusedAndUntouched) {
  put("notes/deep/p.md", "journalled");
  put("notes/deep/q.md", "plain");
  protect("notes/deep/p.md");
  const std::string refusal = sync::document_bundles::kProtectedRefusal;
  const std::vector<std::pair<const char*, Op>> refused = {
      {"write_page", [](auto& v) { return write_page(v, "notes/deep/p.md", "x"); }},
      {"create_page", [](auto& v) { return create_page(v, "notes/deep/p.md", "x"); }},
      {"create_page_content", [](auto& v) { return create_page_content(v, "notes/deep/p.md", "x"); }},
      {"delete_page", [](auto& v) { return delete_page(v, "notes/deep/p.md"); }},
      {"rename_page", [](auto& v) { return rename_page(v, "notes/deep/p.md", "elsewhere.md"); }},
      {"trash_item", [](auto& v) { return trash_item(v, "notes/deep/p.md"); }},
      {"trash_item ancestor", [](auto& v) { return trash_item(v, "notes"); }},
      {"trash_item parent", [](auto& v) { return trash_item(v, "notes/deep"); }},
      {"delete_folder ancestor", [](auto& v) { return delete_folder(v, "notes"); }},
      {"rename_folder ancestor", [](auto& v) { return rename_folder(v, "notes", "other"); }},
      {"rename_folder parent", [](auto& v) { return rename_folder(v, "notes/deep", "deep2"); }},
  };
  // All rows share one vault without a reset. That works only because a refusal changes nothing,
  // and the fatal check ends the test at the first call that gets through.
  for (const auto& [label, run] : refused) {
    auto result = run(vault());
    ASSERT_FALSE(result.ok()) << label;
    EXPECT_EQ(result.error(), refusal) << label;
  }
  EXPECT_EQ(read("notes/deep/p.md"), "journalled");
  // No .trash, elsewhere.md, other or deep2: the refused calls did not even make their
  // destinations.
  EXPECT_EQ(testing::names_in(vault()), (std::vector<std::string>{".noteloom", "notes"}));
  // A rename folder move made no sync database either: the guard stopped it first.
  EXPECT_FALSE(exists(".noteloom/sync.db"));

  // A sibling stays writable, and renaming it onto the protected path is the journal's business,
  // not the guard's: the new path is not checked, so only "already exists" stops it.
  EXPECT_TRUE(write_page(vault(), "notes/deep/q.md", "changed").ok());
  EXPECT_EQ(rename_page(vault(), "notes/deep/q.md", "notes/deep/p.md").error(),
            "A page already exists at that path");
}

// The guard must not be passed by spelling a protected path differently. Nearly all the paths
// below lead to notes/p.md or near it in another form, and each is turned away for its form before
// protection is looked at.
TEST_F(GuardedWrites, EveryPathArgumentMustBeCanonical) {
  put("notes/p.md", "journalled");
  // An unprotected source, so that the rename below can only be refused for its new path.
  put("b.md", "plain");
  protect("notes/p.md");
  const std::string refusal = kNonCanonicalPathText;
  for (const std::string& bad :
       std::vector<std::string>{"notes//p.md", "./notes/p.md", "notes/./p.md", "/notes/p.md", "../notes/p.md",
                                "notes/../notes/p.md", "notes/p.md/", "", vault().string() + "/notes/p.md"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(write_page(vault(), bad, "x").error(), refusal);
    EXPECT_EQ(create_page(vault(), bad, "x").error(), refusal);
    EXPECT_EQ(delete_page(vault(), bad).error(), refusal);
    EXPECT_EQ(rename_page(vault(), bad, "c.md").error(), refusal);
    EXPECT_EQ(rename_page(vault(), "b.md", bad).error(), refusal);
    EXPECT_EQ(trash_item(vault(), bad).error(), refusal);
    EXPECT_EQ(delete_folder(vault(), bad).error(), refusal);
    EXPECT_EQ(rename_folder(vault(), bad, "c").error(), refusal);
    // The folder notes holds a protected page, yet the answer is about the path form: both paths
    // are checked before the guard is asked.
    EXPECT_EQ(rename_folder(vault(), "notes", bad).error(), refusal);
    // This operation has its own, stricter path rule and so its own text.
    EXPECT_EQ(create_page_content(vault(), bad, "x").error(), "Invalid new page path");
  }
  EXPECT_EQ(read("notes/p.md"), "journalled");
  EXPECT_EQ(read("b.md"), "plain");
  // trash_item must not prepare its folder before the path has passed.
  EXPECT_FALSE(exists(".trash"));
  EXPECT_FALSE(exists("c.md"));
  // Dots are refused only as whole steps of a path. Inside a name, as in b.c or a..b.md, or at its
  // start, as in .trash, they are allowed.
  EXPECT_TRUE(canonical_relative_path("a/b.c/d.md"));
  EXPECT_TRUE(canonical_relative_path(".trash/a..b.md"));
}

TEST_F(GuardedWrites, ARenameOrTrashToOutsideIsRefusedBeforeAnythingIsTouched) {
  put("a.md", "A");
  folder("f");
  EXPECT_EQ(rename_page(vault(), "a.md", "../outside.md").error(), kNonCanonicalPathText);
  // No such file exists, but the answer is not "Not found": the form is judged before the disk is
  // looked at.
  EXPECT_EQ(trash_item(vault(), "../x.md").error(), kNonCanonicalPathText);
  EXPECT_EQ(rename_folder(vault(), "f", "../f").error(), kNonCanonicalPathText);
  EXPECT_EQ(testing::names_in(vault()), (std::vector<std::string>{"a.md", "f"}));
  // Looks beside the vault, where a rename that took the path as given would have put the page.
  EXPECT_FALSE(fs::exists(vault().parent_path() / "outside.md"));
}

}  // namespace
}  // namespace noteloom::vault

// Templates, favourites, settings, the existence probe, binary writes and the scans' page read.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>

#include "platform/placeholder.h"
#include "vault/favorites.h"
#include "vault/settings_file.h"
#include "vault/templates.h"
#include "vault/vault_files.h"
#include "vault_fixture.h"

namespace noteloom::vault {
namespace {
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Nothing is seeded first, so a vault that has no templates must come back as a successful empty
// list; callers need not treat it as an error.
TEST(Templates, NoFolderMeansNoTemplates) {
  testing::TempVault vault;
  auto names = list_templates(vault.root());
  ASSERT_TRUE(names.ok());
  EXPECT_TRUE(names->empty());
}

TEST(Templates, DefaultsAreSeededInOrderAndByteForByte) {
  testing::TempVault vault;
  ASSERT_TRUE(ensure_default_templates(vault.root()).ok());
  // The list holds names without ".md", in sorted order. read_template takes the same short form.
  EXPECT_EQ(*list_templates(vault.root()), (Strings{"daily-note", "decision", "meeting-notes"}));
  // The sizes fix each built-in text to the byte, so any edit to a template, even one trailing
  // newline, has to change its number here too.
  EXPECT_EQ(fs::file_size(vault.root() / "_meta/templates/meeting-notes.md"), 210u);
  EXPECT_EQ(fs::file_size(vault.root() / "_meta/templates/decision.md"), 250u);
  EXPECT_EQ(fs::file_size(vault.root() / "_meta/templates/daily-note.md"), 160u);
  EXPECT_EQ(*read_template(vault.root(), "daily-note"),
            "---\ntitle: \"{{date}}\"\narea: capture\ntype: daily\ncreated: {{date}}\nupdated: {{date}}\n"
            "tags: [daily]\n---\n\n# {{date}}\n\n## Today's Focus\n\n\n## Notes\n\n\n## Reflections\n");
  EXPECT_EQ(*read_template(vault.root(), "meeting-notes"), meeting_notes_template_text());
  // The first 24 bytes are the "---" line (4), the title line (19) and the first letter of the
  // next line. The last 23 bytes checked below run from the "## Action Items" heading to the final
  // newline.
  EXPECT_EQ(meeting_notes_template_text().substr(0, 24), "---\ntitle: \"Meeting: \"\na");
  EXPECT_EQ(meeting_notes_template_text().substr(meeting_notes_template_text().size() - 23),
            "## Action Items\n\n- [ ]\n");
  EXPECT_NE(decision_template_text().find("## Options Considered\n\n1.\n2.\n3.\n\n## Decision\n"),
            std::string::npos);
}

TEST(Templates, EditsSurviveAndDeletedDefaultsReturn) {
  testing::TempVault vault;
  ASSERT_TRUE(ensure_default_templates(vault.root()).ok());
  vault.write("_meta/templates/decision.md", "my decision template");
  fs::remove(vault.root() / "_meta/templates/daily-note.md");
  // The second seeding decides file by file: decision.md exists, so the edited text stays, while
  // the removed daily-note.md is written again. A check on the folder alone would not bring the
  // deleted file back.
  ASSERT_TRUE(ensure_default_templates(vault.root()).ok());
  EXPECT_EQ(vault.read("_meta/templates/decision.md"), "my decision template");
  EXPECT_EQ(vault.read("_meta/templates/daily-note.md"), daily_note_template_text());
}

TEST(Templates, ListingRulesAndReadErrors) {
  testing::TempVault vault;
  vault.write("_meta/templates/Zeta.md", "z");
  vault.write("_meta/templates/.hidden.md", "h");
  vault.write("_meta/templates/notes.txt", "t");
  vault.write("_meta/templates/.md", "no stem");
  vault.write("_meta/templates/a.b.md", "ab");
  vault.write("_meta/templates/upper.MD", "u");
  vault.write("_meta/templates/bad\xFF.md", "b");
  fs::create_directories(vault.root() / "_meta/templates/folder.md");
  // Only a final lower-case ".md" counts and only that is cut off, so "a.b.md" gives "a.b" and
  // "upper.MD" is skipped. A bare ".md" has no name left, and a name that is not UTF-8 is dropped
  // rather than repaired. Hidden names and even a folder are listed. The order is by byte value:
  // "." comes before "Z", and "Z" before "a".
  EXPECT_EQ(*list_templates(vault.root()), (Strings{".hidden", "Zeta", "a.b", "folder"}));
  EXPECT_EQ(read_template(vault.root(), "missing").error(), "No such file or directory (os error 2)");
  // A template name may not lead elsewhere: both a climb with ".." and an absolute path must fail.
  // Only the failure is checked, so the wording of the error is free to change.
  EXPECT_FALSE(read_template(vault.root(), "../../secret").ok());
  EXPECT_FALSE(read_template(vault.root(), "/etc/passwd").ok());
}

TEST(Favorites, ToggleAddsThenRemoves) {
  testing::TempVault vault;
  EXPECT_TRUE(get_favorites(vault.root())->empty());
  // The returned value is the state after the call: true when the path has just become a
  // favourite, false when it has just been removed.
  EXPECT_EQ(*toggle_favorite(vault.root(), "a.md"), true);
  // The file is indented by two spaces and has no newline at the end. A new entry goes to the end
  // of the list, and an emptied list is written as "[]" instead of the file being deleted.
  EXPECT_EQ(vault.read("_meta/favorites.json"), "[\n  \"a.md\"\n]");
  EXPECT_EQ(*toggle_favorite(vault.root(), "b.md"), true);
  EXPECT_EQ(*get_favorites(vault.root()), (Strings{"a.md", "b.md"}));
  EXPECT_EQ(*toggle_favorite(vault.root(), "a.md"), false);
  EXPECT_EQ(*toggle_favorite(vault.root(), "b.md"), false);
  EXPECT_EQ(vault.read("_meta/favorites.json"), "[]");
}

TEST(Favorites, ToggleRemovesOnlyTheFirstOccurrence) {
  testing::TempVault vault;
  ASSERT_TRUE(set_favorites(vault.root(), {"x", "y", "x"}).ok());
  // The result is false although "x" is still in the list: from x, y, x only the first goes,
  // leaving y, x. A second toggle would remove the other one.
  EXPECT_EQ(*toggle_favorite(vault.root(), "x"), false);
  EXPECT_EQ(*get_favorites(vault.root()), (Strings{"y", "x"}));
}

TEST(Favorites, SetWritesTheListUnchanged) {
  testing::TempVault vault;
  ASSERT_TRUE(set_favorites(vault.root(), {"b.md", "a \"q\".md", "b.md", "caf\xC3\xA9.md"}).ok());
  EXPECT_EQ(vault.read("_meta/favorites.json"),
            "[\n  \"b.md\",\n  \"a \\\"q\\\".md\",\n  \"b.md\",\n  \"caf\xC3\xA9.md\"\n]");
  ASSERT_TRUE(set_favorites(vault.root(), {}).ok());
  EXPECT_EQ(vault.read("_meta/favorites.json"), "[]");
}

TEST(Favorites, UnparsableFileReadsAsEmpty) {
  testing::TempVault vault;
  // One entry of the wrong type spoils the whole list: for ["a", null] the result is empty, not
  // just "a".
  for (const char* text : {"{\"a\": 1}", "[1, 2]", "not json", "[\"a\", null]"}) {
    vault.write("_meta/favorites.json", text);
    auto list = get_favorites(vault.root());
    ASSERT_TRUE(list.ok()) << text;
    EXPECT_TRUE(list->empty()) << text;
  }
  // The toggle starts from the empty list it read, so the unusable text left by the last round is
  // replaced by a list holding "p.md" alone.
  EXPECT_EQ(*toggle_favorite(vault.root(), "p.md"), true);
  EXPECT_EQ(*get_favorites(vault.root()), Strings{"p.md"});
}

TEST(Favorites, UnreadableFileIsAnErrorAndNothingIsWritten) {
  testing::TempVault vault;
  // Bytes that are not UTF-8 count as a failed read, unlike text that merely is not the expected
  // JSON. The toggle has to stop at that error, since going on with an empty list would overwrite
  // the user's file.
  vault.write("_meta/favorites.json", "[\"\xFF\"]");
  EXPECT_EQ(get_favorites(vault.root()).error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(toggle_favorite(vault.root(), "p.md").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(vault.read("_meta/favorites.json"), "[\"\xFF\"]");
}

TEST(Settings, MissingFileReadsAsEmptyObject) {
  testing::TempVault vault;
  EXPECT_EQ(*read_settings(vault.root()), "{}");
}

TEST(Settings, RoundTripsAnyTextByteForByte) {
  testing::TempVault vault;
  // Settings are kept as plain text and never parsed here, so invalid JSON, a carriage return and
  // trailing spaces must all come back exactly as written.
  for (const std::string& text : {std::string("{\"theme\":\"dark\"}\n"), std::string("not json at all"),
                                  std::string(""), std::string("{ \"a\" :\r\n 1 }  ")}) {
    ASSERT_TRUE(write_settings(vault.root(), text).ok());
    EXPECT_EQ(*read_settings(vault.root()), text);
  }
  // The byte 0xFE cannot occur in UTF-8. It is put in place through the fixture, and reading then
  // reports an error rather than the "{}" given for a missing file.
  vault.write("_meta/settings.json", "\xFE");
  EXPECT_EQ(read_settings(vault.root()).error(), "stream did not contain valid UTF-8");
}

TEST(CheckPathExists, Table) {
  testing::TempVault vault;
  vault.write("a/b.md", "x");
  // This file really exists beside the vault, so the refusal of "../x" below comes from the path
  // rule and not from a missing file.
  vault.write("../x", "outside the vault");
  fs::create_symlink(vault.root() / "nowhere", vault.root() / "dangling");
  EXPECT_TRUE(check_path_exists(vault.root(), "a/b.md"));
  EXPECT_TRUE(check_path_exists(vault.root(), "a"));
  EXPECT_TRUE(check_path_exists(vault.root(), ""));
  EXPECT_FALSE(check_path_exists(vault.root(), "a/c.md"));
  // The link itself is there, but its target is not; the probe follows links and so answers false.
  EXPECT_FALSE(check_path_exists(vault.root(), "dangling"));
  EXPECT_TRUE(fs::exists(vault.root() / "../x"));
  EXPECT_FALSE(check_path_exists(vault.root(), "../x"));
  // An absolute path is refused even when it names a file inside the vault; callers must pass
  // paths relative to the root.
  EXPECT_FALSE(check_path_exists(vault.root(), (vault.root() / "a/b.md").string()));
}

TEST(WriteBinaryFile, CreatesFoldersAndWritesBytes) {
  testing::TempVault vault;
  ASSERT_TRUE(write_binary_file(vault.root(), "_assets/new/dir/img.png", {0, 255, 10, 13}).ok());
  // The explicit length 4 is needed because the text starts with a zero byte, at which a plain
  // literal would end. The bytes 10 and 13 must arrive without any newline conversion.
  EXPECT_EQ(vault.read("_assets/new/dir/img.png"), std::string("\x00\xFF\n\r", 4));
  // Writing no bytes over an existing file cuts it to zero length; the old four bytes must not
  // remain.
  ASSERT_TRUE(write_binary_file(vault.root(), "_assets/new/dir/img.png", {}).ok());
  EXPECT_EQ(fs::file_size(vault.root() / "_assets/new/dir/img.png"), 0u);
}

TEST(WriteBinaryFile, RefusesBeforeCreatingAnything) {
  testing::TempVault vault;
  const fs::path outside = vault.make_outside_dir();
  fs::create_directory_symlink(outside, vault.root() / "out");
  fs::create_symlink(outside / "target.bin", vault.root() / "link.bin");
  // The ways out differ: a leading "..", an absolute path, a ".." after a folder name, a folder
  // link on the way, and a last part that is itself a link to an outside file.
  for (const char* path : {"../new/x.bin", "/tmp/x.bin", "a/../../x.bin", "out/sub/x.bin", "link.bin"}) {
    auto written = write_binary_file(vault.root(), path, {1});
    ASSERT_FALSE(written.ok()) << path;
    // rfind with position 0 can match only at the start, so this tests for the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(written.error().rfind("Failed to write file: ", 0), 0u) << written.error();
  }
  // Writing normally creates missing folders, so the path has to be judged before that step.
  // Otherwise a refused write could still leave "new" beside the vault or "sub" in the linked
  // folder.
  EXPECT_FALSE(fs::exists(vault.base() / "new"));
  EXPECT_FALSE(fs::exists(outside / "sub"));
  EXPECT_FALSE(fs::exists(outside / "target.bin"));
}

TEST(WriteBinaryFile, ReportsFailures) {
  testing::TempVault vault;
  vault.write("file", "x");
  // Here the parent is a plain file, so creating the folder already fails and the system's text is
  // returned bare. In the "dir" case below the parent is fine and the write itself fails, which
  // adds the "Failed to write file: " prefix.
  EXPECT_EQ(write_binary_file(vault.root(), "file/x.bin", {1}).error(), "File exists (os error 17)");
  fs::create_directories(vault.root() / "dir");
  EXPECT_EQ(write_binary_file(vault.root(), "dir", {1}).error(),
            "Failed to write file: Is a directory (os error 21)");
}

TEST(ReadIndexContent, ReadsTextAndSkipsPlaceholders) {
  testing::TempVault vault;
  const fs::path page = vault.write("p.md", "hello");
  EXPECT_EQ(*read_index_content(page), "hello");
  // The mark is only an attribute; the five bytes "hello" stay in the file. The empty result below
  // therefore shows that the attribute is looked at before the content is used. The test needs a
  // file system with extended attributes.
  ASSERT_EQ(::setxattr(page.c_str(), platform::kPlaceholderAttribute, "1", 1, 0), 0);
  EXPECT_EQ(*read_index_content(page), "");
  EXPECT_EQ(*platform::is_placeholder(page), true);  // still a placeholder: nothing was downloaded
  EXPECT_EQ(read_index_content(vault.root() / "missing.md").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(read_index_content(vault.root()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(read_index_content(vault.write("bad.md", "\xC3")).error(), "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace noteloom::vault

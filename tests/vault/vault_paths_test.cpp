// Hidden names, the vault-relative path rule, file times and the UTF-8 helpers.
#include "vault/vault_paths.h"
#include "lib/unicode_lower.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vault/file_times.h"
#include "vault/unicode_text.h"
#include "vault_fixture.h"

namespace noteloom::vault {
namespace {
namespace fs = std::filesystem;

// Checks the path rules, file times and UTF-8 helpers from literal tables and from real files. The
// name and text checks need no disk. The resolver tests first build a TempVault with symbolic
// links, because the answer depends on where those links lead, not on the text of the path alone.
// The time tests set a known modification time on a file and then read it back as text.
TEST(IsHidden, Table) {
  // Names with a leading dot are hidden, even "." and ".."; "_meta" and "node_modules" have no dot
  // and are matched by name.
  for (const char* name : {".git", ".trash", ".DS_Store", ".noteloom-folder.md", ".noteloom", ".", "..",
                           "_meta", "node_modules"}) {
    EXPECT_TRUE(is_hidden(name)) << name;
  }
  // Near misses that stay visible: the match takes the whole name ("_meta2") and respects case
  // ("_Meta"). An empty name is not hidden.
  for (const char* name : {"", "_assets", "meta", "Node_modules", "_Meta", "a.md", "x.", "_meta2"}) {
    EXPECT_FALSE(is_hidden(name)) << name;
  }
}

TEST(IsSafeRelativePath, Table) {
  // Only a component that is exactly ".." counts as a step up, so "..a", "b.." and "..." are
  // ordinary names. Empty text, "." and doubled slashes pass too.
  for (const char* path : {"", "a.md", "capture/README.md", "a/./b.md", "a//b", "..a/b", "a/b..", "..."}) {
    EXPECT_TRUE(is_safe_relative_path(path)) << path;
  }
  // A ".." is refused even where the path would stay inside: "a/../b" comes down to "b" but still
  // fails.
  for (const char* path : {"/etc/passwd", "/", "..", "../x", "a/../b", "a/..", "a/b/../../..", "//x"}) {
    EXPECT_FALSE(is_safe_relative_path(path)) << path;
  }
  // The length is given because a plain C string would end at the NUL and test just "a".
  EXPECT_FALSE(is_safe_relative_path(std::string("a\0b", 3)));
}

TEST(ResolveVaultPath, FollowsLinksInsideAndRefusesLinksOut) {
  testing::TempVault vault;
  const fs::path outside = vault.make_outside_dir();
  fs::create_directories(vault.root() / "in");
  vault.write("in/page.md", "x");
  fs::create_directory_symlink(outside, vault.root() / "out");
  // The target file is never created, so the resolver has to judge where the link points, not
  // whether something exists there.
  fs::create_symlink(outside / "file.md", vault.root() / "in" / "dangling");
  fs::create_symlink(vault.root() / "in", vault.root() / "alias");
  // A relative target counts from the link's own folder: "page.md" inside "in" means "in/page.md".
  fs::create_symlink("page.md", vault.root() / "in" / "relative.md");
  // From "in", one step up is the vault root and the second is its parent, so this link leaves the
  // vault.
  fs::create_symlink("../../", vault.root() / "in" / "up");
  // A link to itself never reaches a real place; following it must end in a refusal instead of
  // running on.
  fs::create_symlink("loop", vault.root() / "loop");
  // Results are compared with the link-free root, since the temporary directory may itself be
  // reached through a link.
  const fs::path root = fs::canonical(vault.root());

  // The refusal value is read only for rows with a null relative path, so just the two kUnsafe
  // rows need to state it.
  struct Case {
    const char* path;
    LastComponent last;
    const char* relative;  // nullptr: refused
    PathRefusal refusal = PathRefusal::kOutside;
  };
  const Case cases[] = {
      {"", LastComponent::kFollow, ""},
      {"in/new/deep.md", LastComponent::kFollow, "in/new/deep.md"},
      {"alias/x.md", LastComponent::kFollow, "in/x.md"},
      {"in/relative.md", LastComponent::kFollow, "in/page.md"},
      {"in/relative.md", LastComponent::kAsIs, "in/relative.md"},
      {"./in//page.md", LastComponent::kFollow, "in/page.md"},
      {"out", LastComponent::kAsIs, "out"},  // the link itself may be renamed or deleted
      {"out", LastComponent::kFollow, nullptr},
      {"out/x.md", LastComponent::kFollow, nullptr},
      {"out/x.md", LastComponent::kAsIs, nullptr},
      {"out/new/x.md", LastComponent::kFollow, nullptr},
      {"in/dangling", LastComponent::kFollow, nullptr},
      {"in/up/x.md", LastComponent::kFollow, nullptr},
      {"loop/x.md", LastComponent::kFollow, nullptr},
      {"../x.md", LastComponent::kFollow, nullptr, PathRefusal::kUnsafe},
      {"/etc/passwd", LastComponent::kFollow, nullptr, PathRefusal::kUnsafe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto resolved = resolve_vault_path(vault.root(), c.path, c.last);
    if (c.relative == nullptr) {
      ASSERT_FALSE(resolved);
      EXPECT_EQ(resolved.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->relative, c.relative);
    // Joining an empty path would add a trailing separator, and "root/" does not compare equal to
    // "root".
    EXPECT_EQ(resolved->full, std::string(c.relative).empty() ? root : root / c.relative);
  }

  // Explicit lengths carry the NUL into the call, once in the middle and once at the end; a C
  // string would arrive cut to "a".
  EXPECT_EQ(resolve_vault_path(vault.root(), std::string("a\0b.md", 6)).error(), PathRefusal::kNul);
  EXPECT_EQ(resolve_vault_path(vault.root(), std::string("a.md\0", 5)).error(), PathRefusal::kNul);
  EXPECT_EQ(resolve_vault_path(vault.root() / "missing", "x.md").error(), PathRefusal::kNoVault);
}

// The ban applies to the place a path resolves to. "notes/state/sync.db" looks harmless as text,
// but the link "notes/state" leads into ".noteloom", so it is refused.
TEST(ResolveUserPath, RefusesTheAppsOwnState) {
  testing::TempVault vault;
  fs::create_directories(vault.root() / "_meta" / "templates");
  fs::create_directories(vault.root() / "notes");
  fs::create_directory_symlink(vault.root() / ".noteloom", vault.root() / "notes" / "state");
  for (const char* path : {".noteloom", ".noteloom/sync.db", "_meta", "_meta/settings.json",
                           "_meta/favorites.json", "notes/state/sync.db", "notes/../_meta/settings.json"}) {
    EXPECT_FALSE(resolve_user_path(vault.root(), path)) << path;
  }
  // Only particular entries under "_meta" are closed, so templates and schema.md stay open. The
  // ".noteloom" name is closed at the vault root, not in "notes", and "settings.json.md" is a
  // different file from "settings.json".
  for (const char* path : {"_meta/templates/daily.md", "_meta/schema.md", ".trash/a.md",
                           ".noteloom-folder.md", "notes/.noteloom", "_meta/settings.json.md"}) {
    EXPECT_TRUE(resolve_user_path(vault.root(), path)) << path;
  }
}

TEST(PathRefusalText, ReadsAsASentence) {
  // The second argument is the noun put into the message. The sentence form starts with a capital,
  // the text form below with a small letter.
  EXPECT_EQ(path_refusal_sentence(PathRefusal::kOutside, "page"),
            "The page would lie outside the vault through a symbolic link.");
  EXPECT_EQ(path_refusal_text(PathRefusal::kNul, "file"), "the file path must not contain a NUL character.");
}

TEST(FileSystemTimeIso, MissingFileIsEmpty) {
  EXPECT_EQ(file_system_time_iso("/nonexistent/for/sure", true), "");
  EXPECT_EQ(file_system_time_iso("/nonexistent/for/sure", false), "");
}

TEST(FileSystemTimeIso, FormatsTheModificationTime) {
  testing::TempVault vault;
  const fs::path file = vault.write("a.md", "x");
  // The access time is left alone. The modification time is one nanosecond short of the next
  // second, so rounding would give 22:13:21 where the test wants 22:13:20.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 999999999}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(file_system_time_iso(file, true), "2023-11-14T22:13:20+00:00");
  const std::string birth = file_system_time_iso(file, false);
  // Not every file system keeps a birth time; when it does, the form is the same.
  if (!birth.empty()) {
    // 19 characters of date and time plus the 6 of "+00:00" make 25.
    EXPECT_EQ(birth.size(), 25u);
    EXPECT_EQ(birth.substr(19), "+00:00");
  }
}

TEST(FileSystemTimeIso, TimeBeforeTheEpochIsEmpty) {
  testing::TempVault vault;
  const fs::path file = vault.write("old.md", "x");
  // Ten seconds before 1970. The file exists, yet the answer is the same empty text as for a
  // missing one.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {-10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(file_system_time_iso(file, true), "");
}

TEST(UnicodeText, LossyConversionReplacesEachBadSubpart) {
  EXPECT_EQ(to_utf8_lossy("plain"), "plain");
  EXPECT_EQ(to_utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  // The literal is split because "b" is a hex digit and would be read as part of the \xFF escape.
  EXPECT_EQ(to_utf8_lossy("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one replacement; a lone continuation byte is one each.
  EXPECT_EQ(to_utf8_lossy("\xE2\x82"
                          "x"),
            "\xEF\xBF\xBD"
            "x");
  EXPECT_EQ(to_utf8_lossy("\x80\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  // Surrogates and overlong forms are ill-formed.
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  // These two bytes would be an overlong spelling of the one-byte "/".
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));
}

TEST(UnicodeText, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_space(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x83x\xE2\x80\xA8"), "x");  // em space, line separator
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_space("x\xFF"), "x\xFF");
  EXPECT_EQ(trim_unicode_space("   "), "");
  // ASCII and wider white space mixed at either end; an ill-formed byte stops the trim.
  EXPECT_EQ(trim_unicode_space(" \xC2\xA0\tx y\xE3\x80\x80 \xC2\x85"), "x y");
  // A bare 0x85 is not the character U+0085, which is C2 85 in UTF-8 and is trimmed in the case
  // above. The space before the cut-off sequence stays as well, because the trim ends at the bad
  // bytes.
  EXPECT_EQ(trim_unicode_space("\x85 x \xE2\x80"), "\x85 x \xE2\x80");
  EXPECT_EQ(trim_unicode_space("\x1Fx\x1C"), "\x1Fx\x1C");  // separators that are not white space
}

}  // namespace
}  // namespace noteloom::vault

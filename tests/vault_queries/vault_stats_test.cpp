// Vault statistics.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vault/queries/vault_stats.h"
#include "vault_queries/query_vault_fixture.h"

namespace noteloom::vault {
namespace {

using testing::QueryVault;

TEST(VaultStats, CountsVisiblePagesFoldersLinksAndAreas) {
  // The vault sits under a folder whose name starts with a dot. Its pages must still count, so
  // hidden names matter only below the root.
  QueryVault v(".hidden-parent/vault");
  // This page holds three of the four expected links: a plain one, one with an alias and one that
  // runs over a line break. The fourth is in a/y.md.
  v.write("a/x.md", "---\narea: project\n---\n[[one]] [[two|alias]] [[multi\nline]]");
  v.write("a/y.md", "no header [[a|b]]");
  v.write("_meta/templates/t.md", "---\narea: project\n---\n[[t]]");
  v.write(".trash/z.md", "[[z]]");
  v.write("b/.hidden.md", "[[h]]");
  v.mkdir("x.md");                                           // a folder, not a page
  v.write("bad.md", "---\narea: project\n---\n[[q]] \xff");  // unreadable: a page, nothing more
  v.write("c/p.md", "---\narea: Work\n---\n");
  v.write("c/q.md", "---\narea: work\n---\n");
  v.write("note.txt", "[[not a page]]");
  const VaultStats stats = get_vault_stats_blocking(v.root(), ScanThreads{1});
  // The five are a/x.md, a/y.md, bad.md, c/p.md and c/q.md.
  EXPECT_EQ(stats.total_pages, 5u);
  EXPECT_EQ(stats.total_folders, 4u);  // a, b, c, x.md
  EXPECT_EQ(stats.total_wikilinks, 4u);
  // Areas keep their case, so "Work" and "work" are separate entries. "project" stays at 1 because
  // neither the page under _meta nor the unreadable one adds to it.
  EXPECT_EQ(stats.pages_by_area,
            (std::unordered_map<std::string, std::uint64_t>{{"project", 1}, {"Work", 1}, {"work", 1}}));
  EXPECT_EQ(stats, get_vault_stats_blocking(v.root(), ScanThreads{4}));
}

TEST(VaultStats, AFifoNamedLikeAPageDoesNotStallTheScan) {
  QueryVault v;
  v.write("a.md", "[[x]]");
  // Opening a FIFO for reading normally waits until something opens it for writing, which never
  // happens here, so a scan that waited would hang the test.
  ASSERT_EQ(::mkfifo((v.root() / "pipe.md").c_str(), 0600), 0);
  const VaultStats stats = get_vault_stats_blocking(v.root());
  EXPECT_EQ(stats.total_pages, 2u);  // counted as a page that cannot be read
  EXPECT_EQ(stats.total_wikilinks, 1u);
}

TEST(VaultStats, MissingVaultIsAllZero) {
  QueryVault v;
  // The statistics come back as a plain value with no error to test, so a missing vault looks the
  // same as an empty one.
  const VaultStats stats = get_vault_stats_blocking(v.base() / "missing");
  EXPECT_EQ(stats, VaultStats{});
}

}  // namespace
}  // namespace noteloom::vault

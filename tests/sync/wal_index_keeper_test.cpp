#include "sync/sqlite/wal_index_keeper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <set>
#include <string>

#include "support/temp_dir.h"
#include "sync/document_bundles/journal_store.h"

namespace noteloom::sync::sqlite {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::TempDir;

// The journal databases this process holds open, read from its descriptor table. SQLite may hold
// a closed connection's descriptor too, for reuse, while another one keeps locks on the file.
std::set<std::string> open_journal_files() {
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.filename() == "document-bundles.db") files.insert(target.string());
  }
  return files;
}

TEST(WalIndexKeeper, KeepsTheLogIndexOfTheDatabasesLastUsedAndNoMore) {
  std::list<TempDir> vaults;
  for (std::size_t i = 0; i < kKeptWalIndexes + 3; ++i) {
    vaults.emplace_back("wal-keeper");
    // The operation's own connection closes at once; only the idle one stays.
    ASSERT_TRUE(document_bundles::db(vaults.back().path()).ok());
  }
  const auto open = open_journal_files();
  EXPECT_EQ(open.size(), kKeptWalIndexes);
  const std::string last = fs::canonical(vaults.back().path() / ".noteloom" / "document-bundles.db");
  EXPECT_TRUE(open.contains(last));
}

TEST(WalIndexKeeper, RowsCommittedByOneOperationReadInTheNext) {
  TempDir vault("wal-keeper");
  {
    auto connection = document_bundles::db(vault.path());
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE(
        connection->run("INSERT INTO document_bundles(path,actor,payload) VALUES(?,?,?)", "a.md", "u", "{}")
            .ok());
  }
  auto connection = document_bundles::db(vault.path());
  ASSERT_TRUE(connection.ok());
  auto payload = document_bundles::read_payload(*connection, "a.md");
  ASSERT_TRUE(payload.ok());
  EXPECT_EQ(payload->value_or(""), "{}");
}

}  // namespace
}  // namespace noteloom::sync::sqlite

/*
 * Drives the read, write and clear commands for the last vault by name through the command
 * dispatcher, then checks both the reply and the record on disk. The tests write or read
 * last_vault.txt directly as well, so what a command answers can be told apart from what is
 * stored: reading trims and checks the path, writing does not alter it. A missing record answers
 * null, while an undecodable record, a missing HOME or a bad argument answers an error with a
 * fixed text or prefix.
 */
#include "sync/credentials/last_vault.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::TempDir;

// Points the per-user data folder at a temporary one for the test and restores the environment.
class LastVaultTest : public ::testing::Test {
 protected:
  // Both variables are saved before either is overwritten. A variable that was not set is saved as
  // nullopt, which keeps it distinct from one set to an empty string.
  void SetUp() override {
    for (const char* name : {"NOTELOOM_DATA_DIR", "HOME"}) {
      // The pointer from getenv may not survive a later setenv, so the value is copied into a
      // string at once.
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("NOTELOOM_DATA_DIR", data_.path().c_str(), 1);
    ::setenv("HOME", root_.path().c_str(), 1);
  }
  // A variable that was absent before the test is removed again, because setting it to an empty
  // string would still leave it defined.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  CommandReply call(const std::string& name, Json args = Json::object()) {
    return noteloom::testing::call_command(name, std::move(args), app_);
  }
  fs::path record() const { return data_.path() / "last_vault.txt"; }
  // The stream is a temporary, so it is flushed and closed when the statement ends and the next
  // command sees the full text. Binary mode keeps the bytes unchanged.
  void write_record(const std::string& text) { std::ofstream(record(), std::ios::binary) << text; }
  std::string read_record() { return noteloom::testing::read_text(record()); }

  TempDir root_{"home"};
  TempDir data_{"data"};
  noteloom::testing::FakeApp app_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(LastVaultTest, NoRecordReadsAndClearsAsNullAndTheFolderExists) {
  // The folder itself is removed, not just the record, so the later directory check proves that
  // the commands created it again.
  fs::remove_all(data_.path());
  auto read = call("read_last_vault_path");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_TRUE(read->is_null());
  auto cleared = call("clear_last_vault_path");
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->is_null());
  EXPECT_TRUE(fs::is_directory(data_.path()));
}

TEST_F(LastVaultTest, WriteThenReadRoundTrip) {
  fs::create_directories(root_ / "Notes");
  const std::string vault = (root_ / "Notes").string();
  auto written = call("write_last_vault_path", {{"vaultPath", vault}});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_TRUE(written->is_null());
  // The raw file holds the path alone, with no newline or wrapper around it.
  EXPECT_EQ(read_record(), vault);
  struct stat st {};
  ASSERT_EQ(::stat(record().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions, which must be read and write for
  // the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(*call("read_last_vault_path"), Json(vault));
  ASSERT_TRUE(call("clear_last_vault_path").ok());
  // Clearing deletes the file instead of emptying it.
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_TRUE(call("read_last_vault_path")->is_null());
}

TEST_F(LastVaultTest, ReadTrimsAndIgnoresVanishedVaults) {
  fs::create_directories(root_ / "Notes");
  const std::string vault = (root_ / "Notes").string();
  struct Case {
    std::string stored;
    Json reply;
  };
  const Case cases[] = {
      {vault + "\n", Json(vault)},
      {"  " + vault + " \t", Json(vault)},
      {"   \n", Json(nullptr)},
      {(root_ / "Gone").string(), Json(nullptr)},
  };
  for (const auto& c : cases) {
    write_record(c.stored);
    auto read = call("read_last_vault_path");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, c.reply) << c.stored;
    EXPECT_EQ(read_record(), c.stored);  // the record itself is left as it is
  }
}

TEST_F(LastVaultTest, WriteKeepsThePathExactlyAsGiven) {
  fs::create_directories(root_ / "Notes");
  const std::string padded = " " + (root_ / "Notes").string() + " ";
  ASSERT_TRUE(call("write_last_vault_path", {{"vaultPath", padded}}).ok());
  EXPECT_EQ(read_record(), padded);
  // The stored path keeps one space on each side, and only the reply is trimmed.
  EXPECT_EQ(*call("read_last_vault_path"), Json((root_ / "Notes").string()));
}

TEST_F(LastVaultTest, UnreadableRecordIsAnIoError) {
  // Neither byte can occur in valid UTF-8, so the file can be read but its text cannot be decoded.
  // That must not be mistaken for an absent record, which answers null.
  write_record("\xff\xfe");
  auto read = call("read_last_vault_path");
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "io error: stream did not contain valid UTF-8");
}

TEST_F(LastVaultTest, WithoutHomeEveryCommandFails) {
  ::unsetenv("HOME");
  // NOTELOOM_DATA_DIR is still set here, so the data folder override does not remove the need for
  // HOME.
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, Json>>{{"read_last_vault_path", Json::object()},
                                                 {"write_last_vault_path", {{"vaultPath", "/x"}}},
                                                 {"clear_last_vault_path", Json::object()}}) {
    auto reply = call(name, args);
    ASSERT_FALSE(reply.ok()) << name;
    EXPECT_EQ(reply.error(), "other: no HOME") << name;
  }
}

TEST_F(LastVaultTest, WriteNeedsAStringVaultPath) {
  // The three cases are a missing key, a number and an explicit null.
  for (const Json& args : {Json::object(), Json{{"vaultPath", 5}}, Json{{"vaultPath", nullptr}}}) {
    auto reply = call("write_last_vault_path", args);
    ASSERT_FALSE(reply.ok()) << args.dump();
    // With a start position of 0, rfind can match only at the beginning, so this tests a prefix.
    // The detail after the colon differs by case and is left open.
    EXPECT_EQ(reply.error().rfind("invalid args `vaultPath` for command `write_last_vault_path`: ", 0), 0u)
        << reply.error();
  }
  EXPECT_FALSE(fs::exists(record()));
}

}  // namespace
}  // namespace noteloom::sync

/*
 * Checks the store that keeps a token with its connection details in auth.json and an install
 * identity in install_id.txt, both in one private folder. store() builds a new CredentialStore for
 * each call, so what one call leaves for the next is on disk or in the shared lock_. Tests write
 * broken, linked or loosened files by hand, call the store, and then look at the bytes, modes and
 * names that remain. FaultyOps stands in for the file system where a write has to fail midway.
 */
#include "sync/credentials/credential_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::sync::keychain {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::names_in;
using noteloom::testing::read_text;
using noteloom::testing::TempDir;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // Drops the file type bits: 0100600 becomes 0600.
  return st.st_mode & 07777;
}

const ConnectionMetadata kConnection{"https://api.example.test/v1", "user-1", "a@example.test", "device-1",
                                     "Desk"};

class CredentialStoreTest : public ::testing::Test {
 protected:
  CredentialStore store(platform::FileOps& ops = platform::real_file_ops()) {
    return CredentialStore(dir_, ops, lock_);
  }

  TempDir root_{"cred"};
  // Not created here, since the store has to cope with a missing folder. It must follow root_, as
  // members are initialised in the order they are declared.
  fs::path dir_ = root_ / "noteloom";
  AuthWriteLock lock_;
};

TEST_F(CredentialStoreTest, NoFileMeansSignedOutAndCreatesNothing) {
  // A missing file is a normal answer, not an error, and a read must not create the folder.
  auto data = store().read_auth_data();
  ASSERT_TRUE(data.ok());
  EXPECT_FALSE(data->token || data->connection);
  auto stored = store().load_connection();
  ASSERT_TRUE(stored.ok());
  EXPECT_FALSE(*stored);
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(CredentialStoreTest, RoundTripWithExactBytesAndPrivateModes) {
  // The quotes come out escaped in the file, while é stays as plain UTF-8.
  ASSERT_TRUE(store().store_connection("tok-\"é\"", kConnection).ok());
  // Two-space indent, fixed key order and no newline at the end; a change in any of them fails the
  // byte comparison.
  const std::string expected =
      "{\n"
      "  \"token\": \"tok-\\\"é\\\"\",\n"
      "  \"connection\": {\n"
      "    \"api_base_url\": \"https://api.example.test/v1\",\n"
      "    \"user_id\": \"user-1\",\n"
      "    \"email\": \"a@example.test\",\n"
      "    \"device_id\": \"device-1\",\n"
      "    \"device_name\": \"Desk\"\n"
      "  }\n"
      "}";
  EXPECT_EQ(read_text(dir_ / "auth.json"), expected);
  EXPECT_EQ(mode_of(dir_), 0700u);
  EXPECT_EQ(mode_of(dir_ / "auth.json"), 0600u);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"auth.json"});
  auto stored = store().load_connection();
  ASSERT_TRUE(stored.ok() && *stored);
  EXPECT_EQ((*stored)->first, "tok-\"é\"");
  EXPECT_EQ((*stored)->second, kConnection);

  // A second sign-in replaces the record whole.
  ConnectionMetadata other = kConnection;
  other.user_id = "user-2";
  ASSERT_TRUE(store().store_connection("tok-2", other).ok());
  EXPECT_EQ((*store().load_connection())->second.user_id, "user-2");
}

TEST_F(CredentialStoreTest, ReadingTightensLoosenedModes) {
  ASSERT_TRUE(store().store_connection("t", kConnection).ok());
  // perms::all is 0777. A read puts the folder back to 0700 and the file to 0600, so no write is
  // needed to repair them.
  fs::permissions(dir_, fs::perms::all, fs::perm_options::replace);
  fs::permissions(dir_ / "auth.json", fs::perms::all, fs::perm_options::replace);
  ASSERT_TRUE(store().read_auth_data().ok());
  EXPECT_EQ(mode_of(dir_), 0700u);
  EXPECT_EQ(mode_of(dir_ / "auth.json"), 0600u);
}

TEST_F(CredentialStoreTest, PartialRecords) {
  fs::create_directories(dir_);
  // Unknown keys are ignored. A token alone can be loaded, but load_connection gives nothing
  // without the connection details.
  write_file(dir_ / "auth.json", R"({"token":"lonely","extra":[1,2]})");
  EXPECT_EQ(*store().load_token(), std::optional<std::string>("lonely"));
  EXPECT_FALSE(*store().load_connection());
  // null counts as absent.
  write_file(dir_ / "auth.json", R"({"token":null,"connection":null})");
  EXPECT_FALSE(*store().load_token());
  write_file(dir_ / "auth.json", "  {}  \n");
  EXPECT_TRUE(store().read_auth_data().ok());
}

TEST_F(CredentialStoreTest, UnreadableFilesAreNeverOverwritten) {
  fs::create_directories(dir_);
  const std::string unreadable =
      "keychain error: stored authentication is unreadable; original file preserved";
  // In turn: a missing field, text after the object, a repeated key, a token of the wrong type, a
  // root that is no object, and an empty file. An empty file is therefore not the same as a
  // missing one, which means signed out.
  const std::string cases[] = {
      R"({"token":"t","connection":{"api_base_url":"u","user_id":"u","email":"e","device_id":"d"}})",  // no
                                                                                                       // device_name
      R"({"token":"t"} x)",
      R"({"token":"t","token":"u"})",
      R"({"token":5})",
      R"(["token"])",
      "",
  };
  for (const auto& text : cases) {
    write_file(dir_ / "auth.json", text);
    auto read = store().read_auth_data();
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().display_text(), unreadable) << text;
    // Storing looks at the existing record first, so it gives the same error and leaves the bytes
    // alone. Overwriting would destroy what might still be recovered by hand.
    auto written = store().store_connection("new-token", kConnection);
    ASSERT_FALSE(written.ok()) << text;
    EXPECT_EQ(written.error().display_text(), unreadable);
    EXPECT_EQ(read_text(dir_ / "auth.json"), text);
  }
  // clear_all removes it without reading it.
  ASSERT_TRUE(store().clear_all().ok());
  EXPECT_FALSE(fs::exists(dir_ / "auth.json"));
}

TEST_F(CredentialStoreTest, InvalidUtf8IsAnIoError) {
  fs::create_directories(dir_);
  // 0xff cannot occur in UTF-8. This is reported as an I/O error rather than as unreadable
  // authentication.
  write_file(dir_ / "auth.json", "{\"token\":\"\xff\"}");
  auto read = store().read_auth_data();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), SyncErrorKind::kIo);
}

TEST_F(CredentialStoreTest, SymbolicLinksAreRefused) {
  fs::create_directories(dir_);
  // The target holds a valid record, so the refusal can only come from the link.
  write_file(root_ / "elsewhere.json", R"({"token":"t"})");
  fs::create_symlink(root_ / "elsewhere.json", dir_ / "auth.json");
  const std::string not_regular = "keychain error: credential path is not a regular file";
  EXPECT_EQ(store().read_auth_data().error().display_text(), not_regular);
  EXPECT_EQ(store().store_connection("t", kConnection).error().display_text(), not_regular);
  EXPECT_EQ(read_text(root_ / "elsewhere.json"), R"({"token":"t"})");

  fs::remove(dir_ / "auth.json");
  // With no target a read reports signed out, yet a write is still refused; following the link
  // would create missing.json outside the folder.
  fs::create_symlink(root_ / "missing.json", dir_ / "auth.json");  // dangling
  auto read = store().read_auth_data();
  ASSERT_TRUE(read.ok());
  EXPECT_FALSE(read->token);
  EXPECT_EQ(store().store_connection("t", kConnection).error().display_text(), not_regular);
  EXPECT_FALSE(fs::exists(root_ / "missing.json"));
}

TEST_F(CredentialStoreTest, ALinkedDirectoryIsRefused) {
  fs::create_directories(root_ / "real");
  write_file(root_ / "real/auth.json", R"({"token":"t"})");
  // Here the folder is the link while the file inside is a regular one, so checking the file alone
  // would not be enough.
  fs::create_directory_symlink(root_ / "real", dir_);
  EXPECT_EQ(store().read_auth_data().error().display_text(),
            "keychain error: auth directory is not a regular directory");
  EXPECT_EQ(store().store_connection("t", kConnection).error().display_text(),
            "keychain error: auth directory is not a regular directory");
}

TEST_F(CredentialStoreTest, ClearAllRemovesOnlyTheCredentialFile) {
  ASSERT_TRUE(store().clear_all().ok());
  ASSERT_TRUE(store().store_connection("t", kConnection).ok());
  // Clearing credentials must keep the identity: the later load has to return this id and not a
  // new one.
  auto id = store().load_or_create_install_id();
  ASSERT_TRUE(id.ok());
  ASSERT_TRUE(store().clear_all().ok());
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"install_id.txt"});
  EXPECT_EQ(*store().load_or_create_install_id(), *id);
}

TEST_F(CredentialStoreTest, InstallIdentity) {
  auto id = store().load_or_create_install_id();
  ASSERT_TRUE(id.ok());
  // The form of a random UUID: the third group starts with the version digit 4, the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *id, std::regex("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
      << *id;
  EXPECT_EQ(read_text(dir_ / "install_id.txt"), *id);
  EXPECT_EQ(mode_of(dir_ / "install_id.txt"), 0600u);
  EXPECT_EQ(mode_of(dir_), 0700u);
  EXPECT_EQ(*store().load_or_create_install_id(), *id);

  // An identity need not be a UUID. Blanks around it are cut from the result only; the file keeps
  // its bytes.
  write_file(dir_ / "install_id.txt", "  \n custom-identity \t\n");
  EXPECT_EQ(*store().load_or_create_install_id(), "custom-identity");
  EXPECT_EQ(read_text(dir_ / "install_id.txt"), "  \n custom-identity \t\n");

  // An empty file is an error and gets no new identity, unlike a missing one.
  write_file(dir_ / "install_id.txt", "");
  auto empty = store().load_or_create_install_id();
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().display_text(),
            "keychain error: existing install identity is empty; file preserved");
  EXPECT_EQ(read_text(dir_ / "install_id.txt"), "");
}

TEST_F(CredentialStoreTest, InstallIdentitiesDifferBetweenInstallations) {
  TempDir other{"cred2"};
  CredentialStore second(other.path(), platform::real_file_ops(), lock_);
  EXPECT_NE(*store().load_or_create_install_id(), *second.load_or_create_install_id());
}

// A file system on which one step fails, or "crashes" (throws out of the locked region, leaving
// whatever was on disk at that moment).
class FaultyOps : public platform::RealFileOps {
 public:
  enum Fault { kRenameFails, kCrashBeforeRename, kDirectorySyncFails };
  explicit FaultyOps(Fault fault) : fault_(fault) {}
  Status<> rename_replace(const fs::path& from, const fs::path& to) override {
    if (fault_ == kRenameFails) return fail("Input/output error (os error 5)");
    // The exception skips the error path that a failed Status would take, so a temporary file
    // stays behind as it would after a real crash.
    if (fault_ == kCrashBeforeRename) throw std::runtime_error("simulated crash");
    return RealFileOps::rename_replace(from, to);
  }
  Status<> sync_directory(const fs::path& dir) override {
    if (fault_ == kDirectorySyncFails) return fail("Input/output error (os error 5)");
    return RealFileOps::sync_directory(dir);
  }

 private:
  Fault fault_;
};

TEST_F(CredentialStoreTest, FailedWriteLeavesTheOldFileAndNoTemporary) {
  ASSERT_TRUE(store().store_connection("old-token", kConnection).ok());
  const std::string before = read_text(dir_ / "auth.json");
  FaultyOps ops(FaultyOps::kRenameFails);
  auto written = store(ops).store_connection("new-token", kConnection);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().display_text(), "io error: Input/output error (os error 5)");
  EXPECT_EQ(read_text(dir_ / "auth.json"), before);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"auth.json"});
}

TEST_F(CredentialStoreTest, FolderFlushFailureIsReportedAfterTheReplacement) {
  ASSERT_TRUE(store().store_connection("old-token", kConnection).ok());
  FaultyOps ops(FaultyOps::kDirectorySyncFails);
  EXPECT_FALSE(store(ops).store_connection("new-token", kConnection).ok());
  // The rename came before the failed flush, so the new record is already in place although the
  // call reports an error.
  EXPECT_EQ((*store().load_connection())->first, "new-token");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"auth.json"});
}

TEST_F(CredentialStoreTest, CrashBetweenTemporaryWriteAndRenameKeepsTheOldFile) {
  ASSERT_TRUE(store().store_connection("old-token", kConnection).ok());
  FaultyOps ops(FaultyOps::kCrashBeforeRename);
  EXPECT_THROW((void)store(ops).store_connection("new-token", kConnection), std::runtime_error);

  // The leftover temporary holds the new record but never replaces the file on its own.
  auto names = names_in(dir_);
  // The temporary comes first because "." sorts before "a".
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex("^\\.auth-[0-9a-f]{32}\\.tmp$"))) << names[0];
  EXPECT_EQ(mode_of(dir_ / names[0]), 0600u);
  EXPECT_EQ((*store().load_connection())->first, "old-token");

  // The lock now carries the broken mark: no further change until the process restarts.
  EXPECT_TRUE(lock_.broken());
  EXPECT_EQ(store().store_connection("third", kConnection).error().display_text(),
            "keychain error: authentication storage is busy");
  EXPECT_EQ(store().clear_all().error().display_text(), "keychain error: authentication storage is busy");
  EXPECT_EQ((*store().load_connection())->first, "old-token");
}

TEST_F(CredentialStoreTest, TheTokenNeverAppearsInAnErrorText) {
  // The bad byte makes the encoding fail before auth.json is written. The text in front of it is
  // easy to search for in the message.
  auto written = store().store_connection("sekrit-\xff-token", kConnection);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind(), SyncErrorKind::kDecode);
  EXPECT_EQ(written.error().display_text().find("sekrit"), std::string::npos)
      << written.error().display_text();
  EXPECT_FALSE(fs::exists(dir_ / "auth.json"));
}

}  // namespace
}  // namespace noteloom::sync::keychain

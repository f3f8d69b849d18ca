// An engine over a temporary vault for the tests of the engine's file steps (conflict copies,
// remote apply, reconciliation), talking to a fake cloud account, with optional file operations
// that fail a chosen call.
#pragma once

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fake_cloud/fake_cloud.h"
#include "platform/file_ops.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/engine/engine.h"

namespace noteloom::sync::testing_support {

inline constexpr const char* kEmail = "ada@example.test";
inline constexpr const char* kDevice = "dev-7";

// Real file operations whose chosen call fails with EIO (once armed).
class FailingOps : public platform::RealFileOps {
 public:
  enum class Call { kNone, kCreate, kWrite, kLink, kRename, kRenameNoReplace, kSyncFolder, kRemove };
  Call failing = Call::kNone;

  Result<platform::UniqueFd> create_exclusive(const std::filesystem::path& path, mode_t mode) override {
    if (failing == Call::kCreate) return eio();
    return RealFileOps::create_exclusive(path, mode);
  }
  Status<> write_all_and_sync(int fd, std::span<const std::uint8_t> bytes) override {
    if (failing == Call::kWrite) return eio();
    return RealFileOps::write_all_and_sync(fd, bytes);
  }
  Status<> hard_link_no_replace(const std::filesystem::path& source,
                                const std::filesystem::path& target) override {
    if (failing == Call::kLink) return eio();
    return RealFileOps::hard_link_no_replace(source, target);
  }
  Status<> rename_replace(const std::filesystem::path& source, const std::filesystem::path& target) override {
    if (failing == Call::kRename) return eio();
    return RealFileOps::rename_replace(source, target);
  }
  Status<> rename_no_replace(const std::filesystem::path& source,
                             const std::filesystem::path& target) override {
    if (failing == Call::kRenameNoReplace) return eio();
    return RealFileOps::rename_no_replace(source, target);
  }
  Status<> sync_directory(const std::filesystem::path& dir) override {
    if (failing == Call::kSyncFolder) return eio();
    return RealFileOps::sync_directory(dir);
  }
  Status<> remove_file(const std::filesystem::path& path) override {
    if (failing == Call::kRemove) return eio();
    return RealFileOps::remove_file(path);
  }

 private:
  static Failure<std::string> eio() { return fail(platform::os_error_text(EIO)); }
};

// A vault linked to the fake cloud account kEmail as device kDevice.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    user_id_ = cloud_.add_account({.email = kEmail, .password = "pw"});
    auto client = ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(kEmail, kDevice));
    ASSERT_TRUE(client.ok());
    auto state = SyncState::open(vault_.path());
    ASSERT_TRUE(state.ok());
    state_ = *state;
    engine_ = std::make_unique<Engine>(
        vault_.path(), state_, std::move(*client),
        keychain::ConnectionMetadata{cloud_.base_url(), user_id_, kEmail, kDevice, "Desk"},
        EngineHooks{.file_ops = &ops_});
  }

  // Writes `text` to the vault file `path`, creating its folders.
  void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories((vault_ / path).parent_path());
    noteloom::testing::write_text(vault_ / path, text);
  }
  std::string text(const std::string& path) const { return noteloom::testing::read_text(vault_ / path); }
  bool exists(const std::string& path) const {
    std::error_code ignored;
    return std::filesystem::symlink_status(vault_ / path, ignored).type() !=
           std::filesystem::file_type::not_found;
  }

  void record(const FileRecord& r) { ASSERT_TRUE(state_->upsert(r).ok()); }
  std::optional<FileRecord> stored(const std::string& path) {
    auto r = state_->get(path);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::nullopt;
  }

  // Requests to the vault's page, file and documents routes, the ones apply and reconcile make.
  std::size_t content_requests() const {
    std::size_t n = 0;
    for (const auto& request : cloud_.requests()) {
      if (request.path.starts_with("/vault/page") || request.path.starts_with("/vault/file") ||
          request.path.starts_with("/documents"))
        ++n;
    }
    return n;
  }

  noteloom::testing::TempDir vault_{"engine-vault"};
  noteloom::testing::FakeCloud cloud_;
  FailingOps ops_;
  std::string user_id_;
  std::shared_ptr<SyncState> state_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace noteloom::sync::testing_support

// The fixture of the push tests: an engine on a temporary vault with a real sync state, talking
// to an in-process fake cloud, whose upload waits are counted instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "fake_cloud/fake_cloud.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/engine/engine.h"
#include "sync/engine/sync_scope.h"

namespace noteloom::sync {

namespace fs = std::filesystem;
using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::TempDir;
using testing::write_text;

inline constexpr const char* kEmail = "ada@example.test";
inline constexpr std::uint64_t kDay = 20000;

class Push : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud_.add_account({.email = kEmail, .password = "pw"});
    token_ = cloud_.issue_device_token(kEmail, "dev-1");
    auto state = SyncState::open(vault_.path());
    ASSERT_TRUE(state.ok()) << state.error().display_text();
    state_ = *state;
    build_engine(nullptr);
  }

  // A new engine on the same vault, state and cloud; `ops` (null: the real ones) must outlive it.
  void build_engine(platform::FileOps* ops) {
    auto client = ApiClient::create(cloud_.base_url(), token_, ApiTimeouts{std::chrono::milliseconds(5000)});
    ASSERT_TRUE(client.ok());
    EngineHooks hooks;
    hooks.file_ops = ops;
    hooks.upload.sleep = [this](std::chrono::milliseconds) {
      std::lock_guard lock(mutex_);
      ++waits_;
    };
    hooks.upload.day_number = [] { return kDay; };
    engine_ = std::make_unique<Engine>(vault_.path(), state_, std::move(*client),
                                       keychain::ConnectionMetadata{.device_id = "dev-1"}, std::move(hooks));
  }

  // Writes `text` at vault/`path` and returns the record a scan would keep for it.
  FileRecord local(const std::string& path, const std::string& text, std::string remote_hash = "") {
    fs::create_directories((vault_.path() / path).parent_path());
    write_text(vault_.path() / path, text);
    return FileRecord{path, sha256_hex(text), std::move(remote_hash), 3, 0};
  }

  std::string failure_line(const FileRecord& record) {
    auto pushed = engine_->push_one(record);
    return pushed ? std::string() : record.path + ": " + pushed.error().display_text();
  }

  std::optional<FileRecord> stored(const std::string& path) {
    auto record = state_->get(path);
    EXPECT_TRUE(record.ok());
    return record.ok() ? *record : std::nullopt;
  }

  std::vector<FakeRequest> requests(std::string_view method, std::string_view prefix) {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.method == method && request.path.starts_with(prefix)) out.push_back(request);
    }
    return out;
  }

  // Upload jobs the push asked the service to create.
  std::size_t jobs_created() {
    std::size_t count = 0;
    for (const auto& request : cloud_.requests())
      count += request.method == "POST" && request.path == "/vault/files";
    return count;
  }

  void script_uploads(const Json& members) {
    FakeRequest request;
    request.method = "POST";
    request.target = request.path = "/__fake/uploads";
    request.body = members.dump();
    ASSERT_EQ(cloud_.stateful(request).status, 200);
  }

  int take_waits() {
    std::lock_guard lock(mutex_);
    return std::exchange(waits_, 0);
  }

  TempDir vault_{"push"};
  FakeCloud cloud_;
  std::string token_;
  std::shared_ptr<SyncState> state_;
  std::unique_ptr<Engine> engine_;
  std::mutex mutex_;
  int waits_ = 0;
};

}  // namespace noteloom::sync

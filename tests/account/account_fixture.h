// Shared fixture of the account tests: a fake cloud, per-user files in a temporary
// NOTELOOM_DATA_DIR (and HOME), a vault folder, and an empty session slot before and after.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fake_cloud/fake_cloud.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "sync/credentials/credential_store.h"
#include "sync/live/live_sync.h"
#include "sync/session/session_slot.h"

namespace noteloom::account_test {

namespace fs = std::filesystem;
using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;

inline Json user_record(const std::string& id = "user-1", const std::string& email = "ada@example.test") {
  return Json{{"id", id}, {"email", email}, {"name", "Ada"}, {"username", "ada"}};
}

inline Json device_token_reply(const std::string& token = "tok-1") {
  return Json{{"token", token},
              {"device_id", "dev-1"},
              {"device_name", "Desk"},
              {"device_type", "macos"},
              {"created_at", "2026-12-17T05:00:00Z"},
              {"user", user_record()}};
}

// An answer the service never gives: the connection closes before any byte of a reply.
inline FakeResponse closed_without_reply() {
  FakeResponse response;
  response.close_without_reply = true;
  return response;
}

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    fs::create_directories(vault_);
    sync::take_session_and_stop();
    cloud_.on("GET", "/auth/session", FakeResponse::json({{"user", user_record()}}));
  }

  void TearDown() override { sync::take_session_and_stop(); }

  CommandReply call(const std::string& name, Json args = Json::object()) {
    return testing::call_command(name, std::move(args), app_);
  }

  // Stores a sign-in against the fake cloud, as a finished sign-in would.
  void sign_in(const std::string& user_id = "user-1") {
    ASSERT_TRUE(sync::keychain::store_connection(
                    "tok-1", {cloud_.base_url(), user_id, "ada@example.test", "dev-1", "Desk"})
                    .ok());
  }

  fs::path data_dir() const { return data_ / "noteloom"; }
  fs::path auth_file() const { return data_dir() / "auth.json"; }

  std::vector<FakeRequest> requests_to(const std::string& path) const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (request.path == path) out.push_back(request);
    }
    return out;
  }

  // The requests of the account commands: a linked session's live channel runs sync passes of its
  // own (the change feed, page and file routes), which may still be under way after a sign-out.
  std::vector<FakeRequest> account_requests() const {
    std::vector<FakeRequest> out;
    for (auto& request : cloud_.requests()) {
      if (!request.path.starts_with("/vault/") && !request.path.starts_with("/v1/vault/"))
        out.push_back(request);
    }
    return out;
  }

  FakeCloud cloud_;
  testing::FakeApp app_;
  testing::TempDir data_{"account-data"};
  testing::TempDir root_{"account-vaults"};
  fs::path vault_ = root_ / "vault";
};

}  // namespace noteloom::account_test

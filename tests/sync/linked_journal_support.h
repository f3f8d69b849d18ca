// A vault linked to an account of the fake cloud, with its session installed, for the tests of
// the journal commands that talk to the documents service (the cloud Trash restore and the
// re-install of an import): the commands run through the dispatcher, the documents are the fake's
// own stateful ones, and every request the fake received can be counted.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "journal_test_support.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "sync/credentials/credential_store.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/session/session_slot.h"

namespace noteloom::sync::document_bundles::linked_journal {

namespace fs = std::filesystem;

inline constexpr const char* kEmail = "ada@example.test";

class LinkedJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    take_session_and_stop();
    actor_ = cloud_.add_account({.email = kEmail, .password = "pw"});
    const std::string token = cloud_.issue_device_token(kEmail, "dev-1");
    ASSERT_TRUE(keychain::store_connection(token, {cloud_.base_url(), actor_, kEmail, "dev-1", "Desk"}).ok());
    auto session = build_session(vault().string(), app_, LiveStart::kNotYet);
    ASSERT_TRUE(session.ok()) << session.error().display_text();
    install_session(*session);
  }
  void TearDown() override { take_session_and_stop(); }

  const fs::path& vault() const { return vault_.path(); }
  noteloom::testing::FakeDocuments& documents() { return cloud_.documents(); }

  CommandReply call(const std::string& name, Json args) {
    return noteloom::testing::call_command(name, std::move(args), app_);
  }

  // The requests the documents service received, in order, as "METHOD path".
  std::vector<std::string> document_requests() const {
    std::vector<std::string> out;
    for (const auto& request : cloud_.requests()) {
      if (request.path.starts_with("/documents")) out.push_back(request.method + " " + request.path);
    }
    return out;
  }

  std::optional<DocumentBundle> stored(const std::string& path) {
    return testing_support::stored_record(vault(), path);
  }

  void store(const DocumentBundle& record) { testing_support::store_record(vault(), record); }

  noteloom::testing::FakeCloud cloud_;
  std::string actor_;
  noteloom::testing::FakeApp app_;
  noteloom::testing::TempDir vault_{"linked-journal"};
  noteloom::testing::TempDir data_{"linked-journal-data"};
};

}  // namespace noteloom::sync::document_bundles::linked_journal

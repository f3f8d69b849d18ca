// read_attachment: local previews, their refusals, and the cloud fallback through the linked
// vault's session against the fake cloud.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "attachment_files/attachment_read.h"
#include "fake_cloud/fake_cloud.h"
#include "lib/base64.h"
#include "lib/sha256_hex.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"
#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"
#include "sync/session/sync_session.h"

namespace noteloom::firstdl_test {
namespace {

namespace fs = std::filesystem;
using testing::FakeCloud;
using testing::FakeRequest;
using testing::FakeResponse;

void write_bytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

class ReadAttachment : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    sync::take_session_and_stop();
    fs::create_directories(vault_);
    cloud_.on("GET", "/auth/session",
              FakeResponse::json(
                  {{"user", {{"id", "user-1"}, {"email", "a@b.test"}, {"name", "A"}, {"username", "a"}}}}));
  }
  void TearDown() override { sync::take_session_and_stop(); }

  void link_vault() {
    ASSERT_TRUE(
        sync::keychain::store_connection("tok", {cloud_.base_url(), "user-1", "a@b.test", "dev-1", "Desk"})
            .ok());
    auto session = sync::build_session(vault_.string(), app_, sync::LiveStart::kNotYet);
    ASSERT_TRUE(session.ok()) << session.error().display_text();
    sync::install_session(*session);
  }

  CommandReply read(const std::string& relative, const fs::path& vault) {
    return testing::call_command("read_attachment",
                                 {{"vaultPath", vault.string()}, {"attachmentPath", relative}}, app_);
  }
  CommandReply read(const std::string& relative) { return read(relative, vault_); }

  FakeCloud cloud_;
  testing::FakeApp app_;
  testing::TempDir data_{"attread-data"};
  testing::TempDir root_{"attread-vaults"};
  fs::path vault_ = root_ / "vault";
};

TEST_F(ReadAttachment, LocalFilesPreviewWithTheirType) {
  write_bytes(vault_ / "_assets/a.png", std::string("\x89PNG", 4));
  for (const char* path : {"_assets/a.png", "./_assets/a.png"}) {
    auto reply = read(path);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ((*reply)["mime_type"], "image/png");
    EXPECT_EQ(*base64_decode((*reply)["content_base64"].get<std::string>()), std::string("\x89PNG", 4));
  }
}

TEST_F(ReadAttachment, SizeLimitIsInclusive) {
  write_bytes(vault_ / "exact.bin", std::string(attachment_files::kPreviewLimit, 'x'));
  write_bytes(vault_ / "over.bin", std::string(attachment_files::kPreviewLimit + 1, 'x'));
  EXPECT_TRUE(read("exact.bin").ok());
  auto over = read("over.bin");
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "This file is too large for the preview. Open it in another app.");
}

TEST_F(ReadAttachment, LocalRefusals) {
  fs::create_directories(vault_ / "folder");
  fs::create_directories(root_ / "outside");
  write_bytes(root_ / "outside" / "x.png", "x");
  fs::create_symlink(root_ / "outside" / "x.png", vault_ / "link.png");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Invalid attachment path"},
      {"a\\b.png", "Invalid attachment path"},
      {"/etc/passwd", "Invalid attachment path"},
      {"../outside/x.png", "Invalid attachment path"},
      {"folder", "Select a file to preview"},
      {"link.png", "Attachment is outside this vault"},
  };
  for (const auto& [path, text] : cases) {
    auto reply = read(path);
    ASSERT_FALSE(reply.ok()) << path;
    EXPECT_EQ(reply.error(), text) << path;
  }
  auto gone = read("x.png", root_ / "missing-vault");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "The vault is unavailable");
}

TEST_F(ReadAttachment, MissingFileWithoutSessionIsNotConnected) {
  auto reply = read("_assets/none.png");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "not connected to NoteLoom");
}

TEST_F(ReadAttachment, MissingFileIsFetchedFromTheCloudCopy) {
  link_vault();
  const std::string bytes = "cloud bytes";
  cloud_.on_prefix("GET", "/vault/file/", [&](const FakeRequest&) {
    return FakeResponse::json({{"file",
                                {{"path", "_assets/my pic.png"},
                                 {"content_base64", base64_encode(bytes)},
                                 {"content_hash", sha256_hex(bytes)}}}});
  });
  auto reply = read("_assets/my pic.png");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*base64_decode((*reply)["content_base64"].get<std::string>()), bytes);
  EXPECT_EQ((*reply)["mime_type"], "image/png");
  EXPECT_FALSE(fs::exists(vault_ / "_assets/my pic.png"));
  bool asked = false;
  for (auto& request : cloud_.requests()) {
    if (request.path.starts_with("/vault/file/")) {
      asked = true;
      EXPECT_NE(request.path.find("_assets/my+pic.png"), std::string::npos) << request.path;
    }
  }
  EXPECT_TRUE(asked);
}

TEST_F(ReadAttachment, CloudFallbackRefusals) {
  link_vault();
  const std::string bytes = "abc";
  struct Case {
    FakeResponse reply;
    std::string error;
  };
  std::string upper_hash = sha256_hex(bytes);
  for (auto& c : upper_hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto file = [](const std::string& b64, const std::string& hash) {
    return FakeResponse::json(
        {{"file", {{"path", "a.png"}, {"content_base64", b64}, {"content_hash", hash}}}});
  };
  const std::vector<Case> cases = {
      {file(base64_encode(bytes), upper_hash), "The saved file did not match its verification receipt"},
      {file("not base64!", sha256_hex(bytes)), "The saved file could not be decoded"},
      {file(base64_encode(std::string(attachment_files::kPreviewLimit + 1, 'x')), "h"),
       "This file is too large for the preview"},
      {FakeResponse::raw(404, R"({"error":"nope"})"), "other: The file is not available in the cloud vault"},
  };
  for (const auto& c : cases) {
    cloud_.on_prefix("GET", "/vault/file/", [reply = c.reply](const FakeRequest&) { return reply; });
    auto reply = read("a.png");
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), c.error);
  }
  fs::create_directories(root_ / "other");
  auto elsewhere = read("a.png", root_ / "other");
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error(), "other: This folder is not the linked vault");
}

}  // namespace
}  // namespace noteloom::firstdl_test

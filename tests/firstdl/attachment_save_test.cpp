// attachment_save_original: the window and account checks, the save dialog (a fake that answers
// with a chosen path), the hash-checked copy and the destination that is never replaced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "attachment_files/attachment_save.h"
#include "fake_cloud/fake_cloud.h"
#include "lib/dispatcher.h"
#include "platform/save_dialog.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "sync/credentials/credential_store.h"
#include "sync/session/session_slot.h"
#include "sync/session/sync_session.h"

namespace noteloom::firstdl_test {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::read_text;
using testing::FakeCloud;
using testing::FakeResponse;

void write_text(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Answers with a fixed destination (none: cancelled), or drops the request unanswered.
class FakeSaveDialog : public platform::SaveDialog {
 public:
  void show(const platform::SaveDialogRequest& request, platform::SaveDialogCallback answer) override {
    seen.push_back(request);
    if (before_answer) before_answer();
    if (drop) return;
    answer({destination});
  }
  std::optional<std::string> destination;
  bool drop = false;
  std::function<void()> before_answer;
  std::vector<platform::SaveDialogRequest> seen;
};

std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class SaveOriginal : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NOTELOOM_DATA_DIR", (data_ / "noteloom").c_str(), 1);
    ::setenv("HOME", data_.path().c_str(), 1);
    sync::take_session_and_stop();
    write_text(vault_ / "_assets" / "photo.png", "picture bytes");
    fs::create_directories(out_);
    cloud_.on("GET", "/auth/session",
              FakeResponse::json(
                  {{"user", {{"id", "user-1"}, {"email", "a@b.test"}, {"name", "A"}, {"username", "a"}}}}));
    ASSERT_TRUE(
        sync::keychain::store_connection("tok", {cloud_.base_url(), "user-1", "a@b.test", "dev-1", "Desk"})
            .ok());
    auto session = sync::build_session(vault_.string(), app_, sync::LiveStart::kNotYet);
    ASSERT_TRUE(session.ok()) << session.error().display_text();
    sync::install_session(*session);
  }
  void TearDown() override { sync::take_session_and_stop(); }

  CommandReply save(const std::string& window = "main", const std::string& actor = "user-1") {
    platform::ScopedSaveDialog installed(dialog_);
    Json args{
        {"vaultPath", vault_.string()}, {"expectedActor", actor}, {"attachmentPath", "_assets/photo.png"}};
    Dispatcher dispatcher(CommandTable::builtin(), TaskRuntime::shared());
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto future = promise->get_future();
    dispatcher.dispatch(IpcRequest{"attachment_save_original", std::move(args), CallerContext{window, &app_},
                                   [promise](CommandReply reply) { promise->set_value(std::move(reply)); }});
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return fail("no reply");
    return future.get();
  }

  FakeCloud cloud_;
  testing::FakeApp app_;
  FakeSaveDialog dialog_;
  testing::TempDir data_{"attsave-data"};
  testing::TempDir root_{"attsave-vaults"};
  fs::path vault_ = root_ / "vault";
  fs::path out_ = root_ / "out";
};

TEST_F(SaveOriginal, SavesAVerifiedCopyAndLeavesNoTemporaryFile) {
  dialog_.destination = (out_ / "copy.png").string();
  auto reply = save();
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(*reply, Json(true));
  EXPECT_EQ(read_text(out_ / "copy.png"), "picture bytes");
  EXPECT_EQ(entries(out_), 1u);
  ASSERT_EQ(dialog_.seen.size(), 1u);
  EXPECT_EQ(dialog_.seen[0].title, "Save original file");
  EXPECT_EQ(dialog_.seen[0].proposed_name, "photo.png");
}

TEST_F(SaveOriginal, ExistingDestinationIsNeverReplaced) {
  write_text(out_ / "taken.png", "keep me");
  dialog_.destination = (out_ / "taken.png").string();
  auto reply = save();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Choose a new filename to keep the existing destination intact.");
  EXPECT_EQ(read_text(out_ / "taken.png"), "keep me");
  EXPECT_EQ(entries(out_), 1u);
}

TEST_F(SaveOriginal, CancelDialogClosedAndBadDestinations) {
  dialog_.destination.reset();
  auto cancelled = save();
  ASSERT_TRUE(cancelled.ok());
  EXPECT_EQ(*cancelled, Json(false));

  dialog_.drop = true;
  auto closed = save();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error(), "The Save dialog closed");
  dialog_.drop = false;

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"relative/copy.png", "Choose a local file destination"},
      {"file:///tmp/copy.png", "Choose a local file destination"},
      {(root_ / "missing" / "copy.png").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& [destination, text] : cases) {
    dialog_.destination = destination;
    auto reply = save();
    ASSERT_FALSE(reply.ok()) << destination;
    EXPECT_EQ(reply.error(), text);
  }
  EXPECT_EQ(entries(out_), 0u);
}

TEST_F(SaveOriginal, OtherWindowAndOtherAccountAreRefusedBeforeTheDialog) {
  dialog_.destination = (out_ / "copy.png").string();
  auto other_window = save("settings");
  ASSERT_FALSE(other_window.ok());
  EXPECT_EQ(other_window.error(), "Open this file from the main NoteLoom window.");
  auto other_account = save("main", "user-2");
  ASSERT_FALSE(other_account.ok());
  EXPECT_EQ(other_account.error(), "authentication failed: The active account or linked vault changed.");
  EXPECT_TRUE(dialog_.seen.empty());
  EXPECT_EQ(entries(out_), 0u);
}

TEST_F(SaveOriginal, SignOutWhileTheDialogIsOpenCopiesNothing) {
  dialog_.destination = (out_ / "copy.png").string();
  dialog_.before_answer = [] { sync::take_session_and_stop(); };
  auto reply = save();
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "not connected to NoteLoom");
  EXPECT_EQ(entries(out_), 0u);
}

TEST(SaveVerifiedCopy, NoParentFolder) {
  testing::TempDir dir{"attsave-plain"};
  write_text(dir / "a.bin", "a");
  auto saved = attachment_files::save_verified_copy(dir / "a.bin", "copy.bin");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Choose a destination folder");
}

}  // namespace
}  // namespace noteloom::firstdl_test

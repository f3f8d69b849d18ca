// Attachments handed to their default application through a recording opener, directly and as the
// open_attachment command.
#include "attachment_files/attachment_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/command.h"
#include "platform/opener.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/recording_opener.h"
#include "support/temp_dir.h"

namespace noteloom::attachment_files {
namespace {
namespace fs = std::filesystem;

using testing::RecordingOpener;

class AttachmentOpen : public ::testing::Test {
 protected:
  void write(const std::string& relative, const std::string& content) {
    fs::create_directories((vault_ / relative).parent_path());
    std::ofstream(vault_ / relative, std::ios::binary) << content;
  }
  testing::TempDir vault_{"attach-open"};
  RecordingOpener opener_;
  platform::ScopedOpener installed_{opener_};
};

TEST_F(AttachmentOpen, AttachmentsAreResolvedFirst) {
  write("_assets/files/report.pdf", "%PDF");
  write("_assets/files/run.sh", "#!/bin/sh");
  ASSERT_TRUE(open_attachment(vault_.path(), "_assets/files/report.pdf").ok());
  ASSERT_EQ(opener_.opened.size(), 1u);
  EXPECT_EQ(opener_.opened[0], fs::canonical(vault_.path() / "_assets/files/report.pdf").string());

  struct Case {
    std::string path;
    std::string error;
  };
  for (const Case& c :
       {Case{"_assets/files/run.sh", "Open document files from NoteLoom, rather than executable files."},
        Case{"missing/Tool.APP", "Open document files from NoteLoom, rather than executable files."},
        Case{"../outside.pdf", "Invalid attachment path"},
        Case{"_assets/files/missing.pdf", "This attachment has not downloaded yet"},
        Case{"_assets/files", "Attachment is outside this vault"}}) {
    auto opened = open_attachment(vault_.path(), c.path);
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.error(), c.error) << c.path;
  }
  EXPECT_EQ(opener_.opened.size(), 1u);
}

TEST_F(AttachmentOpen, TheCommandRunsInPlaceAndAnswersNull) {
  const CommandDefinition* command = CommandTable::builtin().find("open_attachment");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->mode, CommandMode::kSync);
  write("_assets/files/report.pdf", "%PDF");
  testing::FakeApp app;
  const std::string vault = vault_.path().string();
  EXPECT_EQ(
      *testing::call_command("open_attachment",
                             {{"vaultPath", vault}, {"attachmentPath", "_assets/files/report.pdf"}}, app),
      Json(nullptr));
  EXPECT_EQ(
      testing::call_command("open_attachment", {{"vaultPath", vault}, {"attachmentPath", "x.command"}}, app)
          .error(),
      "Open document files from NoteLoom, rather than executable files.");
}

}  // namespace
}  // namespace noteloom::attachment_files

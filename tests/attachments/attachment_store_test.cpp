#include "attachment_files/attachment_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/sha256_hex.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::attachment_files {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::names_in;
using noteloom::testing::read_text;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kId = "0123abcd-89ef-4567-89AB-cdef01234567";
constexpr const char* kInvalid = "Choose a valid file no larger than 512 MiB.";
constexpr const char* kChanged = "The chosen file changed during import. Try again.";

Bytes pattern(std::size_t size, std::uint8_t seed = 7) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
  return bytes;
}

class AttachmentImport : public ::testing::Test {
 public:
  Result<std::string> chunk(const Bytes& data, std::uint64_t offset, std::uint64_t total,
                            const std::string& name = "report.pdf", const std::string& id = kId) {
    return attachment_import(vault(), ImportCall{id, name, total, offset, data, std::nullopt, false});
  }
  Result<std::string> finish(const std::string& hash, std::uint64_t total,
                             const std::string& name = "report.pdf", const std::string& id = kId) {
    return attachment_import(vault(), ImportCall{id, name, total, total, {}, hash, false});
  }
  Result<std::string> cancel(std::uint64_t total, const std::string& name = "report.pdf",
                             const std::string& id = kId) {
    return attachment_import(vault(), ImportCall{id, name, total, 0, {}, std::nullopt, true});
  }
  const fs::path& vault() const { return vault_.path(); }
  fs::path folder(const std::string& id = kId) const { return vault() / "_assets/files" / id; }
  fs::path partial(const std::string& id = kId) const {
    return folder(id) / (".noteloom-" + id + ".partial");
  }

  noteloom::testing::TempDir vault_{"attachments"};
};

TEST_F(AttachmentImport, OneFullChunkThenFinish) {
  const Bytes data = pattern(kMaxChunkBytes);
  ASSERT_EQ(*chunk(data, 0, data.size()), "");
  EXPECT_EQ(fs::file_size(partial()), kMaxChunkBytes);
  auto done = finish(sha256_hex(data), data.size());
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(*done, std::string("_assets/files/") + kId + "/report.pdf");
  EXPECT_EQ(read_text(folder() / "report.pdf"), std::string(data.begin(), data.end()));
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"report.pdf"});
}

TEST_F(AttachmentImport, SeveralChunksInOrderAndTheOffsetRule) {
  const Bytes data = pattern(kMaxChunkBytes + 10);
  const Bytes first(data.begin(), data.begin() + kMaxChunkBytes);
  const Bytes rest(data.begin() + kMaxChunkBytes, data.end());
  ASSERT_TRUE(chunk(first, 0, data.size()).ok());
  // The same chunk again, and a skipped offset: both refused, the file unchanged.
  EXPECT_EQ(chunk(first, 0, data.size()).error(), "File exists (os error 17)");
  EXPECT_EQ(chunk(rest, 5, data.size()).error(), "The file import was interrupted. Choose it again.");
  EXPECT_EQ(chunk(pattern(9), kMaxChunkBytes + 1, data.size()).error(),
            "The file import was interrupted. Choose it again.");
  EXPECT_EQ(chunk(pattern(11), kMaxChunkBytes, data.size()).error(),
            "The chosen file exceeds its expected size.");
  EXPECT_EQ(fs::file_size(partial()), kMaxChunkBytes);
  ASSERT_TRUE(chunk(rest, kMaxChunkBytes, data.size()).ok());
  EXPECT_EQ(chunk(rest, kMaxChunkBytes, data.size()).error(),
            "The file import was interrupted. Choose it again.");
  EXPECT_EQ(chunk(pattern(1), data.size(), data.size()).error(),
            "The chosen file exceeds its expected size.");
  ASSERT_TRUE(finish(sha256_hex(data), data.size()).ok());
  EXPECT_EQ(read_text(folder() / "report.pdf"), std::string(data.begin(), data.end()));
}

TEST_F(AttachmentImport, AWrongFinishLeavesNoAttachmentAndTheCancelClearsIt) {
  const Bytes data = pattern(1000);
  ASSERT_TRUE(chunk(data, 0, data.size()).ok());
  std::string upper = sha256_hex(data);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& hash : {std::string(64, '0'), upper, std::string()}) {
    EXPECT_EQ(finish(hash, data.size()).error(), kChanged);
  }
  // The declared size must match too.
  EXPECT_EQ(attachment_import(vault(), ImportCall{kId, "report.pdf", 2000, 2000, {}, sha256_hex(data), false})
                .error(),
            kChanged);
  EXPECT_FALSE(fs::exists(folder() / "report.pdf"));
  EXPECT_EQ(*cancel(data.size()), "");
  EXPECT_TRUE(names_in(folder()).empty());
  // A cancel without a partial file, and a finish without one.
  EXPECT_EQ(*cancel(data.size()), "");
  EXPECT_EQ(finish(sha256_hex(data), data.size()).error(), "No such file or directory (os error 2)");
}

TEST_F(AttachmentImport, ANameCollisionIsNeverReplaced) {
  fs::create_directories(folder());
  std::ofstream(folder() / "report.pdf") << "earlier";
  const Bytes data = pattern(64);
  ASSERT_TRUE(chunk(data, 0, data.size()).ok());
  EXPECT_EQ(finish(sha256_hex(data), data.size()).error(),
            "This file already exists. Choose it again to keep a separate copy.");
  EXPECT_EQ(read_text(folder() / "report.pdf"), "earlier");
  EXPECT_TRUE(fs::exists(partial()));
  ASSERT_TRUE(cancel(data.size()).ok());
  EXPECT_EQ(names_in(folder()), std::vector<std::string>{"report.pdf"});
}

TEST_F(AttachmentImport, TheSizeLimitsWithoutWritingThem) {
  const Bytes one = pattern(1);
  EXPECT_EQ(chunk(one, 0, 0).error(), kInvalid);
  EXPECT_EQ(chunk(one, 0, kMaxAttachmentBytes + 1).error(), kInvalid);
  EXPECT_EQ(cancel(kMaxAttachmentBytes + 1).error(), kInvalid);
  EXPECT_EQ(chunk(pattern(kMaxChunkBytes + 1), 0, kMaxAttachmentBytes).error(), kInvalid);
  EXPECT_FALSE(fs::exists(vault() / "_assets"));
  // Exactly 512 MiB is accepted: its first chunk is written, and the cancel ends it.
  EXPECT_EQ(*chunk(pattern(kMaxChunkBytes), 0, kMaxAttachmentBytes), "");
  EXPECT_EQ(fs::file_size(partial()), kMaxChunkBytes);
  EXPECT_EQ(finish(std::string(64, 'a'), kMaxAttachmentBytes).error(), kChanged);
  ASSERT_TRUE(cancel(kMaxAttachmentBytes).ok());
  EXPECT_FALSE(fs::exists(partial()));
}

TEST_F(AttachmentImport, IdsAndNames) {
  const Bytes data = pattern(3);
  const std::string two_byte_200 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xC3\xA9";
    return s;
  }();
  struct Case {
    std::string id;
    std::string name;
    bool ok;
  };
  const std::vector<Case> cases = {
      {std::string(36, '-'), "a.txt", true},
      {std::string(35, 'a'), "a.txt", false},
      {std::string(37, 'a'), "a.txt", false},
      {std::string(35, 'a') + "g", "a.txt", false},
      {std::string(36, 'A'), std::string(200, 'n'), true},
      {std::string(36, 'b'), std::string(201, 'n'), false},
      {std::string(36, 'c'), two_byte_200, true},
      {std::string(36, 'd'), two_byte_200 + "x", false},
      {std::string(36, 'e'), "report.SH", false},
      {std::string(36, 'e'), "archive.tar.gz", true},
      {std::string(36, 'f'), "Makefile", true},
      {std::string(36, '1'), ".env", false},
      {std::string(36, '2'), "a/b.txt", false},
      {std::string(36, '3'), "a\\b.txt", false},
      {std::string(36, '4'), "tab\there", false},
      {std::string(36, '5'), "c1\xC2\x85x", false},
      {std::string(36, '6'), "", false},
  };
  for (const auto& c : cases) {
    auto result = chunk(data, 0, data.size(), c.name, c.id);
    EXPECT_EQ(result.ok(), c.ok) << c.id << " " << c.name << " " << (result.ok() ? "" : result.error());
    if (!c.ok && !result.ok()) {
      EXPECT_EQ(result.error(), kInvalid);
    }
  }
}

TEST_F(AttachmentImport, ImportFoldersMustBeRealFolders) {
  noteloom::testing::TempDir outside("attachments-outside");
  fs::create_directory_symlink(outside.path(), vault() / "_assets");
  EXPECT_EQ(chunk(pattern(3), 0, 3).error(), "Choose a regular attachment directory inside this vault.");
  fs::remove(vault() / "_assets");
  fs::create_directories(vault() / "_assets");
  std::ofstream(vault() / "_assets/files") << "x";
  EXPECT_EQ(cancel(3).error(), "Choose a regular attachment directory inside this vault.");
  EXPECT_TRUE(names_in(outside.path()).empty());
}

TEST_F(AttachmentImport, ListAndInfo) {
  EXPECT_TRUE(attachment_list(vault())->empty());
  fs::create_directories(folder());
  std::ofstream(folder() / "photo.JPG") << "12345";
  std::ofstream(folder() / ".DS_Store") << "x";
  std::ofstream(partial()) << "partial";
  fs::create_directories(vault() / "_assets/.hidden");
  std::ofstream(vault() / "_assets/.hidden/secret.txt") << "x";
  std::ofstream(vault() / "_assets/cover.png") << "ab";
  fs::create_symlink("cover.png", vault() / "_assets/link.png");

  auto listed = attachment_list(vault());
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::string> shapes;
  for (const auto& r : *listed) shapes.push_back(to_json(r).dump());
  std::sort(shapes.begin(), shapes.end());
  EXPECT_EQ(shapes, (std::vector<std::string>{
                        R"({"mime_type":"image/jpeg","path":"_assets/files/)" + std::string(kId) +
                            R"(/photo.JPG","size_bytes":5})",
                        R"({"mime_type":"image/png","path":"_assets/cover.png","size_bytes":2})",
                    }));

  auto info = attachment_info(vault(), std::string("_assets/files/") + kId + "/photo.JPG");
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ(info->path, (fs::canonical(folder()) / "photo.JPG").string());
  EXPECT_EQ(info->size_bytes, 5u);
  EXPECT_EQ(info->mime_type, "image/jpeg");
  EXPECT_EQ(attachment_info(vault(), "_assets/missing.pdf").error(),
            "This attachment has not downloaded yet");
  EXPECT_EQ(attachment_info(vault(), "_assets/files").error(), "Attachment is outside this vault");
}

TEST_F(AttachmentImport, ListRefusesAnAssetsFolderOutsideTheVault) {
  noteloom::testing::TempDir outside("attachments-list-outside");
  fs::create_directory_symlink(outside.path(), vault() / "_assets");
  EXPECT_EQ(attachment_list(vault()).error(), "Attachment directory is outside this vault");
}

TEST_F(AttachmentImport, TheCommandsThroughTheDispatcher) {
  noteloom::testing::FakeApp app;
  const std::string v = vault().string();
  Json base{{"vaultPath", v}, {"id", kId}, {"name", "n.txt"}, {"total", 3}};
  Json first = base;
  first.update(Json{{"offset", 0}, {"data", {104, 105, 33}}, {"finish", nullptr}, {"cancel", false}});
  auto written = noteloom::testing::call_command("attachment_import", first, app);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, Json(""));
  Json last = base;
  last.update(Json{
      {"offset", 3}, {"data", Json::array()}, {"finish", sha256_hex(std::string("hi!"))}, {"cancel", false}});
  auto finished = noteloom::testing::call_command("attachment_import", last, app);
  ASSERT_TRUE(finished.ok()) << finished.error();
  EXPECT_EQ(*finished, Json(std::string("_assets/files/") + kId + "/n.txt"));

  auto listed = noteloom::testing::call_command("attachment_list", Json{{"vaultPath", v}}, app);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["size_bytes"], 3);
  auto info = noteloom::testing::call_command(
      "attachment_info", Json{{"vaultPath", v}, {"attachmentPath", (*finished).get<std::string>()}}, app);
  ASSERT_TRUE(info.ok()) << info.error();
  EXPECT_EQ((*info)["mime_type"], "text/plain");

  Json missing_cancel = first;
  missing_cancel.erase("cancel");
  EXPECT_FALSE(noteloom::testing::call_command("attachment_import", missing_cancel, app).ok());
  Json bad_byte = first;
  bad_byte["data"] = Json::array({256});
  EXPECT_FALSE(noteloom::testing::call_command("attachment_import", bad_byte, app).ok());
}

}  // namespace
}  // namespace noteloom::attachment_files

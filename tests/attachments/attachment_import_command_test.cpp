// attachment_import through the dispatcher with both forms of the chunk argument: an array of byte
// values and the same bytes as Base64 text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "attachment_files/attachment_store.h"
#include "lib/base64.h"
#include "lib/command.h"
#include "lib/sha256_hex.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace noteloom::attachment_files {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::call_command;
using noteloom::testing::names_in;
using noteloom::testing::read_text;

constexpr const char* kId = "0123abcd-89ef-4567-89ab-cdef01234567";
constexpr const char* kBadBase64 = "The chunk of the chosen file is not valid Base64 text.";

enum class Form { kArray, kBase64 };

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 17) & 0xFF);
  return bytes;
}

Json encoded(const std::string& bytes, Form form) {
  if (form == Form::kBase64) return base64_encode(bytes);
  Json array = Json::array();
  for (unsigned char byte : bytes) array.push_back(byte);
  return array;
}

class AttachmentImportCommand : public ::testing::Test {
 public:
  Json call(const std::string& id, std::uint64_t total, std::uint64_t offset, Json data,
            const Json& finish = nullptr) {
    return Json{{"vaultPath", vault_.path().string()},
                {"id", id},
                {"name", "chunked.bin"},
                {"total", total},
                {"offset", offset},
                {"data", std::move(data)},
                {"finish", finish},
                {"cancel", false}};
  }
  CommandReply run(const Json& args) { return call_command("attachment_import", args, app_); }
  fs::path folder(const std::string& id = kId) const { return vault_.path() / "_assets/files" / id; }

  noteloom::testing::TempDir vault_{"attachment-import-command"};
  noteloom::testing::FakeApp app_;
};

TEST_F(AttachmentImportCommand, BothChunkFormsGiveTheSameFile) {
  struct Case {
    const char* what;
    std::vector<std::size_t> chunks;
  };
  const std::vector<Case> cases = {
      {"one byte", {1}},
      {"empty chunks between and after", {1, 0, 2, 0}},
      {"every Base64 padding", {1, 2, 3, 4, 5}},
      {"one full chunk, then one byte past the boundary", {kMaxChunkBytes, 1}},
      {"a byte short of the boundary, then the rest", {kMaxChunkBytes - 1, 2}},
  };
  int serial = 0;
  for (const auto& c : cases) {
    std::size_t total = 0;
    for (std::size_t size : c.chunks) total += size;
    const std::string source = pattern(total);
    for (Form form : {Form::kArray, Form::kBase64}) {
      SCOPED_TRACE(std::string(c.what) + (form == Form::kArray ? ", array" : ", Base64"));
      std::string id = kId;
      const std::string number = std::to_string(serial++);
      id.replace(id.size() - number.size(), number.size(), number);
      std::size_t offset = 0;
      for (std::size_t size : c.chunks) {
        auto written = run(call(id, total, offset, encoded(source.substr(offset, size), form)));
        ASSERT_TRUE(written.ok()) << written.error();
        EXPECT_EQ(*written, Json(""));
        offset += size;
      }
      auto finished = run(call(id, total, total, encoded("", form), sha256_hex(source)));
      ASSERT_TRUE(finished.ok()) << finished.error();
      EXPECT_EQ(*finished, Json("_assets/files/" + id + "/chunked.bin"));
      EXPECT_EQ(read_text(folder(id) / "chunked.bin"), source);
      EXPECT_EQ(names_in(folder(id)), std::vector<std::string>{"chunked.bin"});
    }
  }
}

TEST_F(AttachmentImportCommand, BadBase64IsRefusedBeforeAnyFileIsMade) {
  for (const char* text : {"Zm9", "Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm=v", "Zh==", "Zm9v!A==", "===="}) {
    SCOPED_TRACE(text);
    auto refused = run(call(kId, 3, 0, text));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kBadBase64);
  }
  EXPECT_FALSE(fs::exists(vault_.path() / "_assets"));
}

TEST_F(AttachmentImportCommand, TheSizeLimitsCountTheDecodedBytes) {
  const std::string full = pattern(kMaxChunkBytes);
  // One byte over the largest chunk, still within the longest text of a chunk's encoding.
  auto over = run(call(kId, kMaxChunkBytes + 1, 0, base64_encode(full + "x")));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), kInvalidImportText);
  // Text longer than any chunk's encoding, refused without decoding it.
  auto long_text = run(call(kId, kMaxAttachmentBytes, 0, std::string((kMaxChunkBytes + 2) / 3 * 4 + 4, 'A')));
  ASSERT_FALSE(long_text.ok());
  EXPECT_EQ(long_text.error(), kInvalidImportText);
  // Four bytes where the file has three.
  auto past_total = run(call(kId, 3, 0, base64_encode("abcd")));
  ASSERT_FALSE(past_total.ok());
  EXPECT_EQ(past_total.error(), "The chosen file exceeds its expected size.");
  EXPECT_FALSE(fs::exists(folder() / (std::string(".noteloom-") + kId + ".partial")));
  // The largest chunk itself passes.
  auto largest = run(call(kId, kMaxChunkBytes, 0, base64_encode(full)));
  ASSERT_TRUE(largest.ok()) << largest.error();
  EXPECT_EQ(fs::file_size(folder() / (std::string(".noteloom-") + kId + ".partial")), kMaxChunkBytes);
}

TEST_F(AttachmentImportCommand, WrongTypesKeepTheArgumentErrors) {
  auto number = run(call(kId, 3, 0, 5));
  ASSERT_FALSE(number.ok());
  EXPECT_EQ(
      number.error(),
      "invalid args `data` for command `attachment_import`: invalid type: integer `5`, expected a sequence");
  Json missing = call(kId, 3, 0, "");
  missing.erase("data");
  auto absent = run(missing);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(),
            "invalid args `data` for command `attachment_import`: command attachment_import missing required "
            "key data");
}

// The file work of an import may take seconds (the finish hashes and flushes the whole file): it
// runs off the main thread, which serves the in-place commands.
TEST_F(AttachmentImportCommand, RunsOffTheMainThread) {
  const CommandDefinition* command = CommandTable::builtin().find("attachment_import");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->mode, CommandMode::kAsync);
}

}  // namespace
}  // namespace noteloom::attachment_files

/*
 * Calls the vault's write commands by name with JSON arguments and checks what comes back: null or
 * a count on success, an error text otherwise. The main test is one chain on a single vault, where
 * later calls work on the files that earlier ones left, so the order of the calls matters. The
 * exact rules of each operation are tested on the functions themselves; here it is the passing of
 * arguments, results and errors that counts.
 */
#include "lib/command.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "sync/document_bundles/write_guard.h"
#include "vault_writes_support.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;

using testing::WritesTest;

class GuardedWriteCommands : public WritesTest {
 public:
  CommandReply call(const std::string& name, Json args) {
    return noteloom::testing::call_command(name, std::move(args), app_);
  }
  noteloom::testing::FakeApp app_;
};

TEST_F(GuardedWriteCommands, AllRegisteredToRunInPlace) {
  for (const char* name :
       {"write_page", "create_page", "create_page_content", "delete_page", "rename_page", "trash_item",
        "delete_folder", "rename_folder", "update_wikilinks", "attachment_list", "attachment_info"}) {
    const CommandDefinition* command = CommandTable::builtin().find(name);
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->mode, CommandMode::kSync) << name;
  }
}

TEST_F(GuardedWriteCommands, ArgumentsResultsAndErrorsPassThrough) {
  const std::string v = vault().string();
  EXPECT_EQ(*call("write_page", {{"vaultPath", v}, {"pagePath", "a.md"}, {"content", "A"}}), Json(nullptr));
  EXPECT_EQ(read("a.md"), "A");
  EXPECT_EQ(*call("create_page", {{"vaultPath", v}, {"pagePath", "t.md"}, {"title", "T"}}), Json(nullptr));
  EXPECT_EQ(*call("create_page_content", {{"vaultPath", v}, {"pagePath", "c.md"}, {"content", "[[t]]"}}),
            Json(nullptr));
  EXPECT_EQ(*call("rename_page", {{"vaultPath", v}, {"oldPath", "t.md"}, {"newPath", "u.md"}}),
            Json(nullptr));
  // c.md still says [[t]] after t.md became u.md, so one link is rewritten and the result is 1.
  EXPECT_EQ(*call("update_wikilinks", {{"vaultPath", v}, {"oldName", "t"}, {"newName", "u"}}), Json(1));
  EXPECT_EQ(read("c.md"), "[[u]]");
  EXPECT_EQ(*call("trash_item", {{"vaultPath", v}, {"itemPath", "u.md"}}), Json(nullptr));
  EXPECT_EQ(*call("delete_page", {{"vaultPath", v}, {"pagePath", "c.md"}}), Json(nullptr));
  folder("f");
  EXPECT_EQ(*call("rename_folder", {{"vaultPath", v}, {"oldPath", "f"}, {"newPath", "g"}}), Json(nullptr));
  EXPECT_EQ(*call("delete_folder", {{"vaultPath", v}, {"folderPath", "g"}}), Json(nullptr));
  // Only a.md is left of the pages: u.md went to the trash, while c.md and the folder g were
  // deleted.
  EXPECT_EQ(testing::names_in(vault()), (std::vector<std::string>{".noteloom", ".trash", "a.md"}));

  EXPECT_EQ(call("delete_page", {{"vaultPath", v}, {"pagePath", "c.md"}}).error(), "File does not exist");
  // The same command wrote a.md at the start of the test, so the refusal below comes from the
  // protection alone.
  protect("a.md");
  EXPECT_EQ(call("write_page", {{"vaultPath", v}, {"pagePath", "a.md"}, {"content", "B"}}).error(),
            sync::document_bundles::kProtectedRefusal);
  EXPECT_EQ(read("a.md"), "A");

  // A missing or mistyped argument ends the call before anything is written.
  auto missing = call("write_page", {{"vaultPath", v}, {"content", "x"}});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("pagePath"), std::string::npos) << missing.error();
  // A number where a path string belongs.
  EXPECT_FALSE(call("rename_folder", {{"vaultPath", v}, {"oldPath", 5}, {"newPath", "x"}}).ok());
  EXPECT_FALSE(exists("x"));
}

}  // namespace
}  // namespace noteloom::vault

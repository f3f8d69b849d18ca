// The vault directory commands through the real dispatcher: argument binding and errors, result
// shapes, and a few round trips over the development bridge with a temporary vault.
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/command.h"
#include "platform/opener.h"
#include "support/dispatch.h"
#include "support/fake_app.h"
#include "support/running_bridge.h"
#include "vault_fixture.h"

namespace noteloom::vault {
namespace {
namespace fs = std::filesystem;

CommandReply call(const std::string& name, Json args) {
  noteloom::testing::FakeApp app;
  return noteloom::testing::call_command(name, std::move(args), app);
}

TEST(VaultCommands, EveryCommandIsRegisteredWithItsMode) {
  struct Case {
    const char* name;
    CommandMode mode;
  };
  for (const Case& c :
       {Case{"open_vault", CommandMode::kAsync}, Case{"read_page", CommandMode::kAsync},
        Case{"create_new_vault", CommandMode::kSync}, Case{"rename_vault", CommandMode::kSync},
        Case{"open_in_finder", CommandMode::kSync}, Case{"create_folder", CommandMode::kSync},
        Case{"check_path_exists", CommandMode::kSync}, Case{"write_binary_file", CommandMode::kSync},
        Case{"read_settings", CommandMode::kSync}, Case{"write_settings", CommandMode::kSync},
        Case{"get_favorites", CommandMode::kSync}, Case{"set_favorites", CommandMode::kSync},
        Case{"toggle_favorite", CommandMode::kSync}, Case{"list_templates", CommandMode::kSync},
        Case{"read_template", CommandMode::kSync}, Case{"ensure_default_templates", CommandMode::kSync},
        Case{"open_external_url", CommandMode::kSync}}) {
    const CommandDefinition* command = CommandTable::builtin().find(c.name);
    ASSERT_NE(command, nullptr) << c.name;
    EXPECT_EQ(command->mode, c.mode) << c.name;
  }
}

TEST(VaultCommands, ArgumentErrors) {
  testing::TempVault vault;
  const std::string v = vault.root_text();
  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"read_page",
       {{"vaultPath", v}},
       "invalid args `pagePath` for command `read_page`: command read_page missing required key pagePath"},
      {"read_page",
       {{"pagePath", 5}},
       "invalid args `vaultPath` for command `read_page`: command read_page missing required key vaultPath"},
      {"open_vault", Json::object(),
       "invalid args `path` for command `open_vault`: command open_vault missing required key path"},
      {"set_favorites",
       {{"vaultPath", v}, {"favorites", "a.md"}},
       "invalid args `favorites` for command `set_favorites`: invalid type: string \"a.md\", expected a "
       "sequence"},
      {"write_binary_file",
       {{"vaultPath", v}, {"filePath", "x.bin"}, {"data", {1, 256}}},
       "invalid args `data` for command `write_binary_file`: invalid value: integer `256`, expected u8"},
      {"write_binary_file",
       {{"vaultPath", v}, {"filePath", "x.bin"}, {"data", "AAEC"}},
       "invalid args `data` for command `write_binary_file`: invalid type: string \"AAEC\", expected a "
       "sequence"},
      {"write_binary_file",
       {{"vaultPath", v}, {"filePath", "x.bin"}, {"data", {1, -1}}},
       "invalid args `data` for command `write_binary_file`: invalid value: integer `-1`, expected u8"},
      {"rename_vault",
       {{"vaultPath", v}, {"newName", nullptr}},
       "invalid args `newName` for command `rename_vault`: invalid type: null, expected a string"},
      {"check_path_exists",
       {{"vaultPath", v}},
       "invalid args `path` for command `check_path_exists`: command check_path_exists missing required key "
       "path"},
      {"write_settings",
       {{"vaultPath", v}, {"settingsJson", Json::object()}},
       "invalid args `settingsJson` for command `write_settings`: invalid type: map, expected a string"},
  };
  for (const Case& c : cases) {
    auto reply = call(c.name, c.args);
    ASSERT_FALSE(reply.ok()) << c.name;
    EXPECT_EQ(reply.error(), c.error) << c.name;
  }
  // Nothing ran: no file was written.
  EXPECT_FALSE(fs::exists(vault.root() / "x.bin"));
  EXPECT_FALSE(fs::exists(vault.root() / "_meta"));
}

TEST(VaultCommands, ResultsAndErrorsPassThrough) {
  testing::TempVault vault;
  const std::string v = vault.root_text();
  EXPECT_EQ(*call("create_new_vault", {{"path", v}}), Json(nullptr));
  EXPECT_EQ(*call("check_path_exists", {{"vaultPath", v}, {"path", "capture/README.md"}}), Json(true));
  EXPECT_EQ(*call("check_path_exists", {{"vaultPath", v}, {"path", "../vault/capture/README.md"}}),
            Json(false));
  EXPECT_EQ(*call("read_settings", {{"vaultPath", v}}), Json("{}"));
  EXPECT_EQ(*call("write_settings", {{"vaultPath", v}, {"settingsJson", "{\"a\":1}"}}), Json(nullptr));
  EXPECT_EQ(*call("read_settings", {{"vaultPath", v}}), Json("{\"a\":1}"));
  EXPECT_EQ(*call("toggle_favorite", {{"vaultPath", v}, {"pagePath", "capture/README.md"}}), Json(true));
  EXPECT_EQ(*call("get_favorites", {{"vaultPath", v}}), Json::array({"capture/README.md"}));
  EXPECT_EQ(*call("set_favorites", {{"vaultPath", v}, {"favorites", Json::array()}}), Json(nullptr));
  EXPECT_EQ(*call("list_templates", {{"vaultPath", v}}), Json::array());
  EXPECT_EQ(*call("ensure_default_templates", {{"vaultPath", v}}), Json(nullptr));
  EXPECT_EQ(*call("list_templates", {{"vaultPath", v}}),
            Json::array({"daily-note", "decision", "meeting-notes"}));
  EXPECT_EQ(call("read_template", {{"vaultPath", v}, {"name", "daily-note"}})->get<std::string>().size(),
            160u);
  EXPECT_EQ(
      *call("write_binary_file", {{"vaultPath", v}, {"filePath", "_assets/c/x.png"}, {"data", {137, 80}}}),
      Json(nullptr));
  EXPECT_EQ(vault.read("_assets/c/x.png"), "\x89P");
  EXPECT_EQ(*call("create_folder", {{"vaultPath", v}, {"folderPath", "projects/2026"}}), Json(nullptr));
  EXPECT_EQ(call("open_vault", {{"path", v + "/missing"}}).error(),
            "Path does not exist or is not a directory");
  EXPECT_EQ(call("read_page", {{"vaultPath", v}, {"pagePath", "nope.md"}}).error(),
            "Failed to read file: file does not exist");
  EXPECT_EQ(call("rename_vault", {{"vaultPath", v}, {"newName", "a/b"}}).error(), "Invalid vault name");
}

TEST(VaultCommands, TreeAndPageShapes) {
  testing::TempVault vault;
  vault.write("notes/a.md", "---\ntags: [x]\n---\nBody");
  const Json tree = *call("open_vault", {{"path", vault.root_text()}});
  EXPECT_EQ(tree["name"], "vault");
  EXPECT_EQ(tree["path"], "");
  EXPECT_EQ(tree["is_dir"], true);
  EXPECT_EQ(tree["page_count"], 0);
  EXPECT_EQ(
      tree["children"][0]["children"][0],
      Json::parse(R"({"name":"a.md","path":"notes/a.md","is_dir":false,"children":[],"page_count":null})"));

  const Json page = *call("read_page", {{"vaultPath", vault.root_text()}, {"pagePath", "notes/a.md"}});
  EXPECT_EQ(page, Json::parse(R"({"path":"notes/a.md","content":"---\ntags: [x]\n---\nBody","frontmatter":{
      "title":null,"area":null,"type":null,"created":null,"updated":null,"confidence":null,"tags":["x"]}})"));
}

TEST(VaultCommands, OpenersReceiveOnlyAllowedTargets) {
  struct Recorder : platform::Opener {
    Status<> open(const std::string& target) override {
      opened.push_back(target);
      return ok_status();
    }
    Status<> reveal(const fs::path& path) override {
      opened.push_back("reveal " + path.string());
      return ok_status();
    }
    std::vector<std::string> opened;
  } recorder;
  platform::ScopedOpener installed(recorder);
  EXPECT_EQ(*call("open_external_url", {{"url", "https://example.org"}}), Json(nullptr));
  EXPECT_FALSE(call("open_external_url", {{"url", "file:///etc/passwd"}}).ok());
  EXPECT_EQ(*call("open_in_finder", {{"path", "/home/me/vault"}}), Json(nullptr));
  EXPECT_FALSE(call("open_in_finder", {{"path", "home/me"}}).ok());
  EXPECT_EQ(recorder.opened, (std::vector<std::string>{"https://example.org", "reveal /home/me/vault"}));
}

// ---- Over the development bridge -------------------------------------------------------------

class BridgeRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = bridge_.start();
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
  }

  // POSTs `args` to /ipc/<command> and returns the reply envelope.
  Json post(const std::string& command, const Json& args) {
    return noteloom::testing::post_command(port_, "vault-test-token", command, args.dump());
  }

  testing::TempVault vault_;
  noteloom::testing::RunningBridge bridge_{CommandTable::builtin(),
                                           {.token = "vault-test-token", .stores = vault_.base() / "stores"}};
  std::uint16_t port_ = 0;
};

TEST_F(BridgeRoundTrip, NewVaultOpenReadAndErrors) {
  const std::string v = vault_.root_text();
  EXPECT_EQ(post("create_new_vault", {{"path", v}}), Json::parse(R"({"ok":null})"));
  const Json tree = post("open_vault", {{"path", v}});
  ASSERT_TRUE(tree.contains("ok")) << tree.dump();
  ASSERT_EQ(tree["ok"]["children"].size(), 1u);  // "_meta" is hidden
  EXPECT_EQ(tree["ok"]["children"][0]["path"], "capture");
  EXPECT_EQ(tree["ok"]["children"][0]["page_count"], 1);

  const Json page = post("read_page", {{"vaultPath", v}, {"pagePath", "capture/README.md"}});
  ASSERT_TRUE(page.contains("ok")) << page.dump();
  EXPECT_EQ(page["ok"]["frontmatter"]["title"], "Capture");
  EXPECT_EQ(page["ok"]["frontmatter"]["tags"], Json::array({"capture", "inbox"}));
  EXPECT_EQ(page["ok"]["content"].get<std::string>().size(), 335u);

  EXPECT_EQ(post("read_page", {{"vaultPath", v}}),
            Json({{"error",
                   "invalid args `pagePath` for command `read_page`: command read_page missing required key "
                   "pagePath"}}));
  EXPECT_EQ(post("read_page", {{"vaultPath", v}, {"pagePath", "../x.md"}})["error"].get<std::string>().rfind(
                "Failed to read file: ", 0),
            0u);
  EXPECT_EQ(post("toggle_favorite", {{"vaultPath", v}, {"pagePath", "capture/README.md"}}),
            Json({{"ok", true}}));
  EXPECT_EQ(post("get_favorites", {{"vaultPath", v}}), Json({{"ok", Json::array({"capture/README.md"})}}));
}

}  // namespace
}  // namespace noteloom::vault

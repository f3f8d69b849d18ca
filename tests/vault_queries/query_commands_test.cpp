// The query commands through the real dispatcher: argument errors, reply shapes, scan errors.
#include <gtest/gtest.h>

#include "support/dispatch.h"
#include "support/fake_app.h"
#include "vault_queries/query_vault_fixture.h"

namespace noteloom::vault {
namespace {

using noteloom::testing::call_command;
using testing::QueryVault;

// One small vault serves every command here. The page a.md has a title, an area, a tag and a link
// to b.md, while b.md has only a numeric property, so each reply can be worked out by hand.
TEST(QueryCommands, RepliesWithTheRecordsJsonShapes) {
  QueryVault v;
  v.write("a.md", "---\ntitle: Alpha\narea: ops\ntags: [x]\n---\nsee [[b]]");
  v.write("b.md", "---\npriority: 3\n---\nbody");
  noteloom::testing::FakeApp app;
  const Json vault = v.root().string();

  auto search = call_command("search_vault", {{"vaultPath", vault}, {"query", "alpha"}}, app);
  ASSERT_TRUE(search.ok()) << search.error();
  // The lower-case query finds the title "Alpha". The snippet includes the header, with line
  // breaks turned into spaces and dots at both ends. The outer parentheses keep the macro from
  // splitting the braces at their commas.
  EXPECT_EQ(*search, (Json::array({{{"path", "a.md"},
                                    {"title", "Alpha"},
                                    {"snippet", "...--- title: Alpha area: ops tags: [x] --- see [[b]]..."},
                                    {"score", 1.0}}})));

  auto pages = call_command("get_all_pages", {{"vaultPath", vault}}, app);
  ASSERT_TRUE(pages.ok());
  // Each page is a pair of title and path. The second page has no title in its header, so its file
  // name without the extension stands in.
  EXPECT_EQ(*pages, (Json::array({Json::array({"Alpha", "a.md"}), Json::array({"b", "b.md"})})));
  auto tagged = call_command("get_pages_with_tag", {{"vaultPath", vault}, {"tag", "X"}}, app);
  // The tag is asked for as "X" but written as "x" in the page, so the match ignores case.
  EXPECT_EQ(*tagged, (Json::array({Json::array({"Alpha", "a.md"})})));

  auto backlinks = call_command("get_backlinks", {{"vaultPath", vault}, {"targetPath", "b.md"}}, app);
  // The context is the body line holding the link, without the header above it.
  EXPECT_EQ(*backlinks, (Json::array({{{"path", "a.md"}, {"title", "Alpha"}, {"context", "see [[b]]"}}})));
  auto none = call_command("count_backlinks", {{"vaultPath", vault}, {"targetPath", "a.md"}}, app);
  ASSERT_TRUE(none.ok());
  // A page nobody links to gives a successful reply of 0, not an error.
  EXPECT_EQ(*none, Json(0));

  auto stats = call_command("get_vault_stats", {{"vaultPath", vault}}, app);
  // The vault's own folder is not counted, so a flat vault has 0 folders. The page without an area
  // adds no entry to pages_by_area.
  EXPECT_EQ(*stats, (Json{{"total_pages", 2},
                          {"total_folders", 0},
                          {"total_wikilinks", 1},
                          {"pages_by_area", {{"ops", 1}}}}));

  auto metadata = call_command("get_all_pages_metadata", {{"vaultPath", vault}}, app);
  ASSERT_TRUE(metadata.ok());
  // This must stop the test on failure, because the loop below indexes the first element.
  ASSERT_EQ(metadata->size(), 2u);
  for (const auto& key :
       {"path", "file_name", "file_size", "file_created", "file_modified", "properties", "body_preview"}) {
    // File times change from run to run, so only the presence of each key is checked, not its
    // value.
    EXPECT_TRUE((*metadata)[0].contains(key)) << key;
  }
  auto registry = call_command("build_property_registry", {{"vaultPath", vault}}, app);
  // The header's 3 is listed among the known values as the text "3.0", so whole numbers gain a
  // decimal part there.
  EXPECT_EQ((*registry)["priority"],
            (Json{{"property_type", "number"}, {"usage_count", 1}, {"known_values", {"3.0"}}}));

  auto graph = call_command("get_graph_data", {{"vaultPath", vault}}, app);
  ASSERT_TRUE(graph.ok());
  EXPECT_EQ((*graph)["cloud_only_pages"], 0);
  // The single link gives a single edge, running from the page that holds the link to the page it
  // names.
  EXPECT_EQ((*graph)["edges"],
            (Json::array(
                {{{"source", "a.md"}, {"target", "b.md"}, {"weight", 5}, {"relation_type", "wikilink"}}})));
  EXPECT_EQ((*graph)["nodes"].size(), 2u);
}

TEST(QueryCommands, ScanErrorsAndArgumentErrors) {
  QueryVault v;
  noteloom::testing::FakeApp app;
  const Json missing = (v.base() / "missing").string();
  // These three commands report a missing vault as an error. The list commands further down answer
  // the same path with an empty array, so a caller cannot tell a missing vault from an empty one
  // there.
  for (const char* name : {"get_all_pages_metadata", "build_property_registry", "get_graph_data"}) {
    auto reply = call_command(name, {{"vaultPath", missing}}, app);
    ASSERT_FALSE(reply.ok()) << name;
    EXPECT_EQ(reply.error(), "Vault path does not exist") << name;
  }
  // Counting and listing backlinks differ on a missing vault: the count fails with a message,
  // while the list is empty.
  auto count = call_command("count_backlinks", {{"vaultPath", missing}, {"targetPath", "a.md"}}, app);
  EXPECT_EQ(count.error(), "Vault path does not exist");
  auto list = call_command("get_backlinks", {{"vaultPath", missing}, {"targetPath", "a.md"}}, app);
  EXPECT_EQ(*list, Json::array());
  EXPECT_EQ(*call_command("get_all_pages", {{"vaultPath", missing}}, app), Json::array());

  // The vault is missing as well, yet the error names the absent argument, so arguments are
  // checked before the scan's result can matter.
  auto no_query = call_command("search_vault", {{"vaultPath", missing}}, app);
  ASSERT_FALSE(no_query.ok());
  EXPECT_NE(no_query.error().find("query"), std::string::npos);
  // Both arguments have the wrong type, and the message must mention vaultPath.
  auto wrong_type = call_command("get_pages_with_tag", {{"vaultPath", 3}, {"tag", 4}}, app);
  ASSERT_FALSE(wrong_type.ok());
  EXPECT_NE(wrong_type.error().find("vaultPath"), std::string::npos);
}

}  // namespace
}  // namespace noteloom::vault

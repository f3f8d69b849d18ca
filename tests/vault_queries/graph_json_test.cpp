#include <gtest/gtest.h>

#include "vault/queries/query_records.h"

namespace noteloom::vault {
namespace {

TEST(GraphJsonText, IsTheTextOfTheTreeForm) {
  GraphData graph;
  graph.cloud_only_pages = 3;
  graph.nodes.push_back(GraphNode{"Notes/a \"quoted\".md", "A \"quoted\"", "Work", "Notes", "note",
                                  {"x", "caf\xc3\xa9"}, "high", "2024-01-02", "2024-02-03", 2});
  graph.nodes.push_back(GraphNode{"b\\c.md", "tab\there", "", "", "", {}, "", "", "", 0});
  graph.nodes.push_back(GraphNode{"bad \xff.md", "\xf0\x9f\x98\x80", "", "", "", {"\x01"}, "", "", "", 1});
  graph.edges.push_back(GraphEdge{0, 1, 10, "wikilink"});
  graph.edges.push_back(GraphEdge{2, 0, 3, "tag"});

  const std::string tree = to_json(graph).dump(-1, ' ', false, Json::error_handler_t::replace);
  EXPECT_EQ(graph_json_text(graph), tree);

  GraphData empty;
  EXPECT_EQ(graph_json_text(empty), to_json(empty).dump());
}

}  // namespace
}  // namespace noteloom::vault

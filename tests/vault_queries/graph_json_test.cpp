// The reply texts written directly equal the serialised tree form, also when written on several
// threads in runs.
#include <gtest/gtest.h>

#include "vault/queries/query_records.h"

namespace noteloom::vault {
namespace {

// Compares two ways to write the same reply: text written directly in parts, and a Json tree that
// is built and then dumped. The dump here sets the standard: no indentation, non-ASCII text kept
// as it is, and bad UTF-8 replaced instead of throwing. Small samples cover escaping and empty
// values. Large ones are split among threads, where the joined parts must still give the same
// bytes.
std::string tree_text(const Json& tree) { return tree.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The writer returns its text in parts; joining them gives the whole reply, which can then be
// compared as one string.
std::string graph_json_text(const GraphData& graph, ScanThreads threads = {}) {
  return joined_text(graph_json_parts(graph, threads));
}

std::string page_metadata_json_text(const PageMetadataList& pages, ScanThreads threads = {}) {
  return joined_text(page_metadata_json_parts(pages, threads));
}

// A small graph of awkward values: quotes, a backslash, a tab, a control character, a byte that is
// not UTF-8, a four-byte character and empty tag lists.
GraphData sample_graph() {
  GraphData graph;
  graph.cloud_only_pages = 3;
  graph.nodes.push_back(GraphNode{"Notes/a \"quoted\".md",
                                  "A \"quoted\"",
                                  "Work",
                                  "Notes",
                                  "note",
                                  {"x", "caf\xc3\xa9"},
                                  "high",
                                  "2024-01-02",
                                  "2024-02-03",
                                  2});
  graph.nodes.push_back(GraphNode{"b\\c.md", "tab\there", "", "", "", {}, "", "", "", 0});
  graph.nodes.push_back(GraphNode{"bad \xff.md", "\xf0\x9f\x98\x80", "", "", "", {"\x01"}, "", "", "", 1});
  graph.edges.push_back(GraphEdge{0, 1, 10, "wikilink"});
  // Edges name nodes by their index in the list, while the reply writes ids. Source 2 is the node
  // with the bad byte, so its replacement is tested inside an edge too.
  graph.edges.push_back(GraphEdge{2, 0, 3, "tag"});
  return graph;
}

TEST(GraphJsonText, IsTheTextOfTheTreeForm) {
  const GraphData graph = sample_graph();
  EXPECT_EQ(graph_json_text(graph), tree_text(to_json(graph)));

  GraphData empty;
  // A plain dump is enough here, as an empty graph holds no text that could be bad UTF-8.
  EXPECT_EQ(graph_json_text(empty), to_json(empty).dump());
}

// Spelled out in full, because the two forms could change together and still agree. It fixes the
// alphabetical key order, edges before nodes, and indices written as ids: edge 0 to 1 becomes
// "a.md" to "b/c.md".
TEST(GraphJsonText, WritesTheExactBytes) {
  GraphData graph;
  graph.cloud_only_pages = 1;
  graph.nodes.push_back(GraphNode{
      "a.md", "A \"q\"", "Work", "", "note", {"x", "caf\xc3\xa9"}, "high", "2024-01-02", "2024-02-03", 1});
  graph.nodes.push_back(GraphNode{"b/c.md", "tab\there", "", "b", "", {}, "", "", "", 0});
  graph.edges.push_back(GraphEdge{0, 1, 10, "wikilink"});
  EXPECT_EQ(
      graph_json_text(graph),
      R"({"cloud_only_pages":1,"edges":[{"relation_type":"wikilink","source":"a.md","target":"b/c.md",)"
      R"("weight":10}],"nodes":[{"area":"Work","confidence":"high","connections":1,"created":"2024-01-02",)"
      R"("folder":"","id":"a.md","node_type":"note","tags":["x","café"],"title":"A \"q\"",)"
      R"("updated":"2024-02-03"},{"area":"","confidence":"","connections":0,"created":"","folder":"b",)"
      R"("id":"b/c.md","node_type":"","tags":[],"title":"tab\there","updated":""}]})");
}

TEST(GraphJsonText, ManyItemsOnSeveralThreadsGiveTheSameText) {
  GraphData graph = sample_graph();
  for (std::uint32_t i = 0; i < 9000; ++i) {
    graph.nodes.push_back(
        GraphNode{"n/" + std::to_string(i) + ".md", "N" + std::to_string(i), "", "n", "", {}, "", "", "", i});
  }
  // Three sample nodes and 9000 new ones make 9003, so the remainder keeps both ends within the
  // node list.
  for (std::uint32_t i = 0; i < 20000; ++i)
    graph.edges.push_back(GraphEdge{i % 9003, (i * 7) % 9003, i, "folder"});
  const std::string expected = tree_text(to_json(graph));
  // Different thread counts put the seams between runs in different places; a lost or doubled
  // comma at a seam would change the text.
  for (unsigned threads : {1u, 3u, 8u})
    EXPECT_EQ(graph_json_text(graph, ScanThreads{threads}), expected) << threads;
}

TEST(PageMetadataJsonText, IsTheTextOfTheTreeForm) {
  PageMetadataList pages;
  EXPECT_EQ(page_metadata_json_text(pages), "[]");
  pages.push_back(
      PageMetadata{"a/\"b\".md", "\"b\".md", 12, "2024-01-02T03:04:05Z", "", Json::object(), "line\x01 two"});
  // The properties mix a list, a boolean, a fraction and text with quotes, so nested values must
  // be written as the dump writes them.
  pages.push_back(
      PageMetadata{"c.md", "c.md", 0, "", "2024-05-06T07:08:09Z",
                   Json{{"tags", {"x", "y"}}, {"done", true}, {"n", 2.5}, {"t", "caf\xc3\xa9 \"q\""}},
                   "\xf0\x9f\x98\x80"});
  EXPECT_EQ(page_metadata_json_text(pages), tree_text(list_to_json(pages)));
  // A default record's properties are written as an empty object.
  const PageMetadataList defaults(1);
  EXPECT_EQ(page_metadata_json_text(defaults), tree_text(list_to_json(defaults)));
  // A default Json value is null, so this makes sure that readers get {} instead.
  EXPECT_EQ(list_to_json(defaults)[0]["properties"], Json::object());

  // The path, size and property change with i, so a page that is lost, repeated or out of place
  // shows in the text.
  for (int i = 0; i < 9000; ++i) {
    pages.push_back(PageMetadata{"p" + std::to_string(i) + ".md", "p.md", static_cast<std::uint64_t>(i), "",
                                 "", Json{{"k", i}}, "preview"});
  }
  const std::string expected = tree_text(list_to_json(pages));
  for (unsigned threads : {1u, 3u, 8u})
    EXPECT_EQ(page_metadata_json_text(pages, ScanThreads{threads}), expected) << threads;
}

}  // namespace
}  // namespace noteloom::vault

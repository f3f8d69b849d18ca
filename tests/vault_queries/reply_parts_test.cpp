// The replies of the two largest queries are written in parts, one per run of records, by several
// threads at once, and the envelope only strings the parts together: on a vault large enough that
// the runs spread across the threads, the joined parts are byte for byte the text the tree
// serialiser writes for the same records.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>

#include "../bench/vault_generator.h"
#include "lib/dispatcher.h"
#include "support/fake_app.h"
#include "vault/queries/link_graph.h"
#include "vault/queries/page_metadata.h"
#include "vault_queries/query_vault_fixture.h"

namespace noteloom::vault {
namespace {

std::string tree_text(const Json& tree) { return tree.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Pages enough for several runs of nodes on every thread count below.
constexpr std::size_t kPages = 1500;
constexpr unsigned kThreadCounts[] = {1, 3, 8};

class ReplyParts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vault_ = std::make_unique<testing::QueryVault>();
    bench::generate_vault(vault_->root(), kPages, 11);
  }
  static void TearDownTestSuite() { vault_.reset(); }
  static inline std::unique_ptr<testing::QueryVault> vault_;
};

// The command's reply as it reaches the front end, prepared parts and all.
CommandReply raw_reply(const std::string& name, const std::filesystem::path& vault) {
  noteloom::testing::FakeApp app;
  Dispatcher dispatcher(CommandTable::builtin(), TaskRuntime::shared());
  std::promise<CommandReply> promise;
  auto future = promise.get_future();
  dispatcher.dispatch(IpcRequest{name, Json{{"vaultPath", vault.string()}}, CallerContext{"main", &app},
                                 [&promise](CommandReply reply) { promise.set_value(std::move(reply)); }});
  return future.get();
}

TEST_F(ReplyParts, GraphPartsJoinedAreTheSerialisersText) {
  const auto graph = get_graph_data_blocking(vault_->root(), ScanThreads{8});
  ASSERT_TRUE(graph.ok());
  ASSERT_GT(graph->nodes.size(), 1000u);
  const std::string expected = tree_text(to_json(*graph));
  for (const unsigned threads : kThreadCounts) {
    const TextParts parts = graph_json_parts(*graph, ScanThreads{threads});
    EXPECT_GT(parts.size(), 8u) << threads;  // several runs of edges and of nodes
    EXPECT_EQ(joined_text(parts), expected) << threads;
  }
}

// The tree with its edges in one order: the graph's edges come in no defined order.
Json with_sorted_edges(Json tree) {
  auto& edges = tree["edges"].get_ref<Json::array_t&>();
  std::sort(edges.begin(), edges.end());
  return tree;
}

TEST_F(ReplyParts, GraphTextWrittenWithTheRecordsIsTheSerialisersText) {
  const auto graph = get_graph_data_blocking(vault_->root(), ScanThreads{1});
  ASSERT_TRUE(graph.ok());
  ASSERT_GT(graph->edges.size(), 10 * graph->nodes.size());  // buckets of records on every thread
  const Json expected = with_sorted_edges(to_json(*graph));
  for (const unsigned threads : kThreadCounts) {
    const auto parts = get_graph_json_blocking(vault_->root(), ScanThreads{threads});
    ASSERT_TRUE(parts.ok()) << threads;
    EXPECT_GT(parts->size(), 8u) << threads;  // several parts of edges and of nodes
    const std::string text = joined_text(*parts);
    // Byte for byte the serialiser's text of what it holds, which is the records' graph.
    const Json sent = Json::parse(text);
    EXPECT_EQ(text, tree_text(sent)) << threads;
    EXPECT_EQ(with_sorted_edges(sent), expected) << threads;
    // The parts of all threads come in the records' order: the edges of one source after another,
    // sources in the nodes' order.
    std::map<std::string, std::size_t> position;
    for (const Json& node : sent["nodes"]) position.emplace(node["id"].get<std::string>(), position.size());
    std::size_t last_source = 0;
    for (const Json& edge : sent["edges"]) {
      const std::size_t source = position.at(edge["source"].get<std::string>());
      ASSERT_GE(source, last_source) << threads;
      last_source = source;
    }
  }
}

TEST_F(ReplyParts, PageMetadataPartsJoinedAreTheSerialisersText) {
  const auto pages = get_all_pages_metadata_blocking(vault_->root(), ScanThreads{8});
  ASSERT_TRUE(pages.ok());
  ASSERT_GT(pages->size(), 1000u);
  const std::string expected = tree_text(list_to_json(*pages));
  for (const unsigned threads : kThreadCounts) {
    const TextParts parts = page_metadata_json_parts(*pages, ScanThreads{threads});
    EXPECT_GT(parts.size(), 4u) << threads;
    EXPECT_EQ(joined_text(parts), expected) << threads;
  }
}

TEST_F(ReplyParts, TheCommandsEnvelopesCarryTheParts) {
  // Metadata is listed in a defined order: the wire text equals the single-threaded scan's.
  const TextParts metadata = reply_envelope(raw_reply("get_all_pages_metadata", vault_->root()));
  EXPECT_GT(metadata.size(), 4u);
  const auto pages = get_all_pages_metadata_blocking(vault_->root(), ScanThreads{1});
  EXPECT_EQ(joined_text(metadata), "{\"ok\":" + tree_text(list_to_json(*pages)) + "}");

  // Edges come in no defined order: the wire text is the single-threaded graph's once its edges
  // are put in one order.
  const TextParts graph = reply_envelope(raw_reply("get_graph_data", vault_->root()));
  EXPECT_GT(graph.size(), 8u);
  Json sent = Json::parse(joined_text(graph));
  ASSERT_TRUE(sent.contains("ok"));
  EXPECT_EQ(with_sorted_edges(sent["ok"]),
            with_sorted_edges(to_json(*get_graph_data_blocking(vault_->root(), ScanThreads{1}))));
}

}  // namespace
}  // namespace noteloom::vault

// Every query on a generated vault of a few hundred pages: the parallel result equals a
// single-threaded run of the same code.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "../bench/vault_generator.h"
#include "vault/queries/backlinks.h"
#include "vault/queries/link_graph.h"
#include "vault/queries/page_metadata.h"
#include "vault/queries/page_search.h"
#include "vault/queries/property_registry.h"
#include "vault/queries/vault_stats.h"
#include "vault_queries/query_vault_fixture.h"

namespace noteloom::vault {
namespace {

using EdgeTuple = std::tuple<std::string, std::string, std::uint64_t, std::string>;

// Flattens a graph's edges into sorted tuples, so two graphs with the same edges in different
// orders compare equal. Duplicates are kept, so an edge repeated in only one graph still shows as
// a difference.
std::vector<EdgeTuple> edge_set(const GraphData& graph) {
  std::vector<EdgeTuple> out;
  for (const auto& e : graph.edges) {
    // An edge's source and target are indexes into graph.nodes. Swapping them for the page ids
    // makes a mismatch readable and keeps the tuple independent of node positions.
    out.emplace_back(graph.nodes[e.source].id, graph.nodes[e.target].id, e.weight, e.relation_type);
  }
  return testing::sorted(out);
}

TEST(ParallelEquivalence, EveryQueryMatchesTheSingleThreadedRun) {
  testing::QueryVault v;
  const auto generated = bench::generate_vault(v.root(), 400, 5);
  // The size floor keeps the comparisons below from passing on a nearly empty vault, where any
  // thread count would agree.
  ASSERT_GT(generated.pages.size(), 350u);
  const ScanThreads one{1}, many{8};

  // The Greek word ends in a capital sigma, whose lower case depends on its place in the word, and
  // "größe" has letters of more than one byte.
  for (const char* query : {bench::kSearchWord, "plan", "", "größe", "ΟΔΟΣ"}) {
    EXPECT_EQ(search_vault_blocking(v.root(), query, one), search_vault_blocking(v.root(), query, many))
        << query;
  }
  const auto all_pages = get_all_pages_blocking(v.root(), one);
  EXPECT_GT(all_pages.size(), 350u);
  EXPECT_EQ(all_pages, get_all_pages_blocking(v.root(), many));
  // The two calls differ in the case of the tag as well as in the thread count, so equal lists
  // also show that case made no difference.
  EXPECT_EQ(get_pages_with_tag_blocking(v.root(), "TAG1", one),
            get_pages_with_tag_blocking(v.root(), "tag1", many));

  const std::string target = generated.pages.front();
  const auto backlinks_one = get_backlinks_blocking(v.root(), target, one);
  // Two empty lists would also be equal, so the baseline must hold at least one backlink before it
  // is compared.
  EXPECT_FALSE(backlinks_one->empty());
  EXPECT_EQ(*backlinks_one, *get_backlinks_blocking(v.root(), target, many));
  EXPECT_EQ(*count_backlinks_blocking(v.root(), target, one),
            *count_backlinks_blocking(v.root(), target, many));
  EXPECT_EQ(get_vault_stats_blocking(v.root(), one), get_vault_stats_blocking(v.root(), many));

  const auto metadata_one = get_all_pages_metadata_blocking(v.root(), one);
  const auto metadata_many = get_all_pages_metadata_blocking(v.root(), many);
  EXPECT_EQ(*metadata_one, *metadata_many);
  // Each registry is built from the metadata of its own run, so the whole chain from scan to
  // registry is compared, not just the last step.
  EXPECT_EQ(build_property_registry_from_pages(*metadata_one, one),
            build_property_registry_from_pages(*metadata_many, many));

  const auto graph_one = get_graph_data_blocking(v.root(), one);
  const auto graph_many = get_graph_data_blocking(v.root(), many);
  EXPECT_EQ(graph_one->nodes, graph_many->nodes);
  EXPECT_EQ(graph_one->cloud_only_pages, graph_many->cloud_only_pages);
  EXPECT_EQ(edge_set(*graph_one), edge_set(*graph_many));
  EXPECT_GT(graph_one->edges.size(), graph_one->nodes.size());
  // The reply text, written by the threads that make the records, in no defined edge order.
  const auto graph_text = [&](ScanThreads threads) {
    // The text is parsed back into a tree because its edges may come in a different order on each
    // run. Comparing the raw strings would then fail on equal graphs.
    Json tree = Json::parse(joined_text(*get_graph_json_blocking(v.root(), threads)));
    std::sort(tree["edges"].begin(), tree["edges"].end());
    return tree;
  };
  EXPECT_EQ(graph_text(one), graph_text(many));
}

TEST(ParallelEquivalence, ScansRunningAtOnceGiveTheirOwnResults) {
  // Several scans at once share the kept helper threads with threads of their own.
  testing::QueryVault v;
  bench::generate_vault(v.root(), 300, 9);
  const ScanThreads one{1}, many{6};
  // The three baselines are finished before any caller starts, and the callers only read them, so
  // they need no lock.
  const auto search_one = search_vault_blocking(v.root(), "plan", one);
  const auto graph_one = get_graph_data_blocking(v.root(), one);
  const auto metadata_one = get_all_pages_metadata_blocking(v.root(), one);
  std::vector<std::jthread> callers;
  std::atomic<int> mismatches{0};
  for (int c = 0; c < 6; ++c) {
    // The caller number is captured by value because the loop goes on changing c while earlier
    // threads run. Everything else is shared by reference.
    callers.emplace_back([&, c] {
      for (int round = 0; round < 5; ++round) {
        // The sum shifts the query by one each round, so different kinds of scan overlap. Caller
        // 1, for example, runs graph, metadata, search, graph, metadata.
        switch ((c + round) % 3) {
          case 0:
            if (search_vault_blocking(v.root(), "plan", many) != search_one) ++mismatches;
            break;
          case 1: {
            auto graph = get_graph_data_blocking(v.root(), many);
            if (graph->nodes != graph_one->nodes) ++mismatches;
            // The nodes must be compared before this call, which empties them. Other callers may
            // be scanning at the same moment.
            graph->nodes.release(many);  // on the threads that made the nodes, or on threads of its own
            if (!graph->nodes.empty()) ++mismatches;
            break;
          }
          default:
            if (*get_all_pages_metadata_blocking(v.root(), many) != *metadata_one) ++mismatches;
        }
      }
    });
  }
  // The join has to come before mismatches is read. It also has to come before the scope ends,
  // since mismatches is declared after callers and would be destroyed first.
  callers.clear();  // joins
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace noteloom::vault

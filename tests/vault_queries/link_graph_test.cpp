// The weighted link graph.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "vault/queries/link_graph.h"
#include "vault_queries/query_vault_fixture.h"

namespace noteloom::vault {
namespace {

using testing::QueryVault;
using EdgeSet = std::vector<std::tuple<std::string, std::string, std::uint64_t, std::string>>;

// Builds small vaults and checks the nodes and weighted edges that get_graph_data_blocking makes
// of them. Pages are joined by wikilinks and by shared tags, areas or folders, and contributions
// in the same direction between two pages add up in one edge. Edges hold node indices that depend
// on the walk, so they are turned into page ids and sorted here before they are compared. Where a
// rule depends on walk order, the tests read that order from the node list.
EdgeSet edge_set(const GraphData& graph) {
  EdgeSet out;
  for (const auto& e : graph.edges) {
    out.emplace_back(graph.nodes[e.source].id, graph.nodes[e.target].id, e.weight, e.relation_type);
  }
  return testing::sorted(out);
}

// A failed EXPECT does not stop the test, so an empty graph is returned instead of reading a
// result that holds an error.
GraphData graph_of(const QueryVault& v) {
  auto graph = get_graph_data_blocking(v.root());
  EXPECT_TRUE(graph.ok());
  return graph.ok() ? std::move(*graph) : GraphData{};
}

// Returns null when no page has the id. The pointer leads into the graph's own node list, so the
// graph must outlive it.
const GraphNode* node(const GraphData& graph, const std::string& id) {
  for (const auto& n : graph.nodes) {
    if (n.id == id) return &n;
  }
  return nullptr;
}

TEST(TitleFamily, Normalisation) {
  struct Case {
    std::string title, family;
  };
  // Dates, loose numbers and words such as "copy" or "draft" are dropped, and the rest is put in
  // lower case with single spaces. "Q1" keeps its digit because it belongs to a word. Only ASCII
  // letters survive: "öß" turns into one space, giving "gr e". A title made up of dropped words
  // has an empty family.
  const std::vector<Case> cases = {
      {"Meeting Notes 2024-01-05 (copy)", "meeting notes"},
      {"Copy 2", ""},
      {"Q1", "q1"},
      {"Draft: Remote-Testing conflict local md", ""},
      {"Größe Plan", "gr e plan"},
      {"  Alpha   Beta  ", "alpha beta"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_title_family(c.title), c.family) << c.title;
}

// A vault without pages is a valid empty graph; a missing vault is an error.
TEST(LinkGraph, EmptyVault) {
  QueryVault v;
  const GraphData graph = graph_of(v);
  EXPECT_EQ(graph.cloud_only_pages, 0u);
  EXPECT_TRUE(graph.nodes.empty());
  EXPECT_TRUE(graph.edges.empty());
  QueryVault w;
  const auto missing = get_graph_data_blocking(w.base() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Vault path does not exist");
}

TEST(LinkGraph, WikilinkWeightsAndSharedTags) {
  struct Case {
    std::string a, b;
    EdgeSet edges;
  };
  // A link adds 5, a shared tag 3 and a shared area 1. In the second row two links and a tag give
  // 5 + 5 + 3 = 13 on one edge, labelled by the link. In the third the tag runs from a to b and
  // the link from b to a, so they stay apart. Tags and areas match in any case, a repeated tag
  // counts once, and links to the page itself add nothing. Pages at the root get no folder edge.
  const std::vector<Case> cases = {
      {"[[b]] and [[B|again]] [[a]]", "", {{"a.md", "b.md", 10, "wikilink"}}},
      {"---\ntags: [x]\n---\n[[b]] [[b]]", "---\ntags: [X]\n---\n", {{"a.md", "b.md", 13, "wikilink"}}},
      {"---\ntags: [x]\n---\n",
       "---\ntags: [x]\n---\n[[a]]",
       {{"a.md", "b.md", 3, "tag"}, {"b.md", "a.md", 5, "wikilink"}}},
      {"[[b]]", "[[a]]", {{"a.md", "b.md", 5, "wikilink"}, {"b.md", "a.md", 5, "wikilink"}}},
      {"---\ntags: [x, x]\n---\n", "---\ntags: [x]\n---\n", {{"a.md", "b.md", 3, "tag"}}},
      {"---\narea: Work\n---\n", "---\narea: work\n---\n", {{"a.md", "b.md", 1, "area"}}},
  };
  for (const auto& c : cases) {
    QueryVault v;
    v.write("a.md", c.a);
    v.write("b.md", c.b);
    const GraphData graph = graph_of(v);
    EXPECT_EQ(edge_set(graph), c.edges) << c.a << " | " << c.b;
    // With only two pages every edge touches both, so each node's connections equal the number of
    // edges.
    for (const auto& n : graph.nodes) EXPECT_EQ(n.connections, c.edges.size()) << n.id;
  }
}

TEST(LinkGraph, LinkResolution) {
  QueryVault v;
  v.write("Notes/Projects/Alpha.md", "");
  v.write("x/note.md", "");
  v.write("y/note.md", "");
  // Alpha is reached by [[Alpha|the first]], [[alpha]], the two #Goals forms and
  // [[projects/alpha]], which is the end of its path: 5 times 5 is 25. A link with only a heading,
  // or with an unknown name, makes no edge.
  v.write("src.md",
          "[[Alpha|the first]] [[alpha]] [[ALPHA#Goals]] [[Alpha #Goals]] [[Alpha.md]] [[projects/alpha]] "
          "[[note]] [[#only]] [[missing]]");
  const GraphData graph = graph_of(v);
  std::map<std::string, std::uint64_t> wikilinks;
  for (const auto& e : graph.edges) {
    // Other relation types may join these pages too, so only wikilinks are kept.
    if (std::string(e.relation_type) == "wikilink") {
      wikilinks[graph.nodes[e.source].id + ">" + graph.nodes[e.target].id] = e.weight;
    }
  }
  // Five links reach Alpha (the one with the extension does not); [[note]] goes to whichever
  // note.md the walk met first.
  EXPECT_EQ(wikilinks["src.md>Notes/Projects/Alpha.md"], 25u);
  std::string first_met;
  for (const auto& n : graph.nodes) {
    if (n.id.ends_with("note.md")) {
      first_met = n.id;
      break;
    }
  }
  EXPECT_EQ(wikilinks["src.md>" + first_met], 5u);
  // Checked last because reading an absent key adds it to the map: had [[note]] gone to the other
  // page, there would be three entries.
  EXPECT_EQ(wikilinks.size(), 2u);
}

// "[[" completion writes a page's title; a path or a file name still wins over a title.
TEST(LinkGraph, LinksByTitle) {
  struct Case {
    std::string link;
    std::string target;  // empty: no edge
  };
  // Titles follow the same trimming, case and "#" rules as file names, and must match as a whole:
  // "Other" finds nothing.
  const std::vector<Case> cases = {
      {"[[Other page]]", "other-page.md"},
      {"[[ other PAGE |there]]", "other-page.md"},
      {"[[Other page#Part]]", "other-page.md"},
      {"[[other-page]]", "other-page.md"},
      {"[[Plan]]", "plan.md"},  // the file plan.md, not the page titled "Plan"
      {"[[Roadmap]]", "x/roadmap-2024.md"},
      {"[[Untitled note]]", ""},  // no header title: the file name is its only name
      {"[[Other]]", ""},
  };
  for (const auto& c : cases) {
    QueryVault v;
    v.write("other-page.md", "---\ntitle: Other page\n---\n");
    v.write("plan.md", "");
    v.write("titled-plan.md", "---\ntitle: Plan\n---\n");
    // The spaces around the title are part of the test; the link has none.
    v.write("x/roadmap-2024.md", "---\ntitle:  Roadmap \n---\n");
    v.write("untitled-note.md", "# Untitled note\n");
    v.write("src.md", c.link);
    const GraphData graph = graph_of(v);
    std::string target;
    for (const auto& e : graph.edges) {
      if (std::string(e.relation_type) == "wikilink" && graph.nodes[e.source].id == "src.md") {
        // A second wikilink from src.md would mean that one link was resolved to two pages.
        EXPECT_TRUE(target.empty()) << c.link;
        target = graph.nodes[e.target].id;
      }
    }
    EXPECT_EQ(target, c.target) << c.link;
  }
}

// Both pages have the stem "a.md", so the linking page's folder has to decide, whichever of them
// the walk met first.
TEST(LinkGraph, NameIndexPrefersTheLinkingPagesFolder) {
  QueryVault v;
  v.write("x/a.md.md", "");
  v.write("y/a.md.md", "");
  v.write("y/src.md", "[[a.md]]");  // not a path key ("y/a"), but the stem of both pages
  const GraphData graph = graph_of(v);
  bool found = false;
  for (const auto& e : graph.edges) {
    if (std::string(e.relation_type) == "wikilink") {
      EXPECT_EQ(graph.nodes[e.source].id, "y/src.md");
      EXPECT_EQ(graph.nodes[e.target].id, "y/a.md.md");
      found = true;
    }
  }
  // Without this, a graph with no wikilink would skip the checks in the loop and pass.
  EXPECT_TRUE(found);
}

TEST(LinkGraph, ManySameNamedPagesResolveLikeAWalkThroughThemAll) {
  // More same-named pages than a linear walk handles ("note.md" is no path key of "f1/note.md.md",
  // only its stem): the linking page's folder as a text prefix ("f1" also takes "f10".."f19"), the
  // first such page in walk order, else the first of all.
  QueryVault v;
  const std::vector<std::string> folders = {"f0",  "f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",
                                            "f8",  "f9",  "f10", "f11", "f12", "f13", "f14", "f15",
                                            "f16", "f17", "f18", "f19", "f20", "f21", "f22", "f23"};
  for (const auto& folder : folders) v.write(folder + "/note.md.md", "");
  // These linkers cover the outcomes: "f1" fits several folders, "f23" just one, "f2/sub" and "g"
  // none, and the page at the root has an empty prefix that fits them all.
  const std::vector<std::string> linkers = {"f1/a.md", "f10/b.md", "f2/sub/c.md",
                                            "g/d.md",  "e.md",     "f23/e.md"};
  for (const auto& linker : linkers) v.write(linker, "[[note.md]]");
  const GraphData graph = graph_of(v);
  std::vector<std::string> walk;  // node ids in walk order
  for (const auto& n : graph.nodes) walk.push_back(n.id);
  // Works out the expected page by the plain walk, to compare with the graph's answer. For
  // f1/a.md, if the walk meets f10 before f1, the page in f10 is expected, as its path also starts
  // with "f1".
  for (const auto& linker : linkers) {
    const std::string folder =
        linker.find('/') == std::string::npos ? "" : linker.substr(0, linker.rfind('/'));
    std::string expected, first;
    for (const auto& id : walk) {
      if (!id.ends_with("/note.md.md")) continue;
      if (first.empty()) first = id;
      if (expected.empty() && id.starts_with(folder)) expected = id;
    }
    if (expected.empty()) expected = first;
    std::string target;
    for (const auto& e : graph.edges) {
      if (std::string(e.relation_type) == "wikilink" && graph.nodes[e.source].id == linker) {
        target = graph.nodes[e.target].id;
      }
    }
    EXPECT_EQ(target, expected) << linker;
  }
}

TEST(LinkGraph, HubAndWindowInATagGroup) {
  QueryVault v;
  v.write("g/index.md", "---\ntags: [t]\n---\n");
  for (int i = 0; i < 50; ++i) {
    char name[16];
    // Two digits keep the sorted order equal to the number order, so m00 to m39 really are the
    // first forty members.
    std::snprintf(name, sizeof name, "m%02d.md", i);
    // The pages in "t" also share a folder, but those edges do not touch g/index.md and leave the
    // hub totals alone.
    v.write(std::string("t/") + name, "---\ntags: [t]\n---\n");
  }
  const GraphData graph = graph_of(v);
  std::uint64_t hub_edges = 0, hub_weight_total = 0;
  for (const auto& e : graph.edges) {
    if (graph.nodes[e.source].id == "g/index.md" || graph.nodes[e.target].id == "g/index.md") {
      ++hub_edges;
      hub_weight_total += e.weight;
    }
  }
  // Sorted members: g/index.md first, then t/m00 ... t/m49. Hub edges go to t/m00..t/m39 (weight 4);
  // the window adds 3 to the first three of them.
  EXPECT_EQ(hub_edges, 40u);
  // Three edges weigh 4 + 3 = 7 and the other 37 weigh 4, which makes 169.
  EXPECT_EQ(hub_weight_total, 40u * 4 + 3u * 3);
  const GraphNode* hub = node(graph, "g/index.md");
  ASSERT_NE(hub, nullptr);
  // Connections count edges, not contributions: the three window links fall on edges the hub
  // already has.
  EXPECT_EQ(hub->connections, 40u);
}

// A hub is named overview, readme, schema or index in any case; other names are members like the
// rest. The candidate sorts last in its tag group, alone in its folder: the window joins it to the
// last three members, a hub to all six.
TEST(LinkGraph, HubNamesInAnyCase) {
  struct Case {
    std::string name;
    bool hub;
  };
  // The whole name before ".md" must be a hub name; a longer word, a word in front or a further
  // dotted part makes it an ordinary member.
  const std::vector<Case> cases = {
      {"README.md", true},   {"Overview.md", true},  {"schema.md", true},       {"InDeX.md", true},
      {"indexes.md", false}, {"my index.md", false}, {"index.draft.md", false},
  };
  for (const Case& c : cases) {
    QueryVault v;
    for (int i = 0; i < 6; ++i) v.write("m/p" + std::to_string(i) + ".md", "---\ntags: [t]\n---\n");
    v.write("z/" + c.name, "---\ntags: [t]\n---\n");
    const GraphData graph = graph_of(v);
    const GraphNode* candidate = node(graph, "z/" + c.name);
    ASSERT_NE(candidate, nullptr) << c.name;
    EXPECT_EQ(candidate->connections, c.hub ? 6u : 3u) << c.name;
  }
}

TEST(LinkGraph, TenMembersWithoutAHubMakeTwentyFourContributions) {
  QueryVault v;
  for (const char* name :
       {"p0.md", "p1.md", "p2.md", "p3.md", "p4.md", "p5.md", "p6.md", "p7.md", "p8.md", "p9.md"}) {
    v.write(name, "---\ntags: [t]\n---\n");
  }
  std::uint64_t total = 0;
  // The loop's reference to the edges keeps the temporary graph alive until the loop ends.
  for (const auto& e : graph_of(v).edges) total += e.weight;
  // Each page is joined to the next three in sorted order: p0 to p6 give 21 pairs, p7 two and p8
  // one. Each of the 24 pairs adds the tag weight of 3.
  EXPECT_EQ(total, 24u * 3);
}

TEST(LinkGraph, FoldersTitlesAndExclusions) {
  // The vault itself lies under a hidden folder. Only names inside the vault may hide a page, or
  // this graph would be empty.
  QueryVault v(".hidden-parent/vault");
  v.write("Work/plan a.md", "");
  v.write("work/plan b.md", "");
  v.write("root.md", "[[plan a]]");
  v.write("_assets/x.md", "");
  // Left out, while outputs/keep.md beside that folder stays in.
  v.write("outputs/briefings/b.md", "");
  v.write("outputs/keep.md", "");
  v.write(".trash/t.md", "");
  v.write("_meta/m.md", "");
  v.write("node_modules/n.md", "");
  v.write("Work/.dot.md", "");
  v.write("Work/upper.MD", "");
  v.write("bad.md", "\xff");
  std::string big = "---\ntitle: Big\ntags: [t]\n---\n[[root]]";
  // Padded to 600000 bytes, the page still gets a node, but its content is not used: the title
  // comes from the file name, there are no tags, and [[root]] makes no edge.
  big.resize(600000, 'x');
  v.write("Work/big.md", big);
  v.write("cloud.md", "---\ntitle: Cloud\n---\n[[root]]");
  // As a placeholder the page keeps its node and is counted as cloud-only; its header title and
  // its link are not used.
  v.make_placeholder("cloud.md");
  const GraphData graph = graph_of(v);
  std::vector<std::string> ids;
  for (const auto& n : graph.nodes) ids.push_back(n.id);
  EXPECT_EQ(testing::sorted(ids), (std::vector<std::string>{"Work/big.md", "Work/plan a.md", "cloud.md",
                                                            "outputs/keep.md", "root.md", "work/plan b.md"}));
  EXPECT_EQ(graph.cloud_only_pages, 1u);
  const GraphNode* big_node = node(graph, "Work/big.md");
  ASSERT_NE(big_node, nullptr);
  EXPECT_EQ(big_node->title, "big");
  EXPECT_TRUE(big_node->tags.empty());
  EXPECT_EQ(big_node->folder, "Work");
  EXPECT_EQ(node(graph, "cloud.md")->title, "cloud");
  EXPECT_EQ(node(graph, "root.md")->folder, "");
  // Big.md's folder is known from its path, so it still gets a folder edge of weight 2 although
  // its content was ignored.
  EXPECT_EQ(edge_set(graph), (EdgeSet{
                                 {"Work/big.md", "Work/plan a.md", 2, "folder"},  // Work and work differ
                                 {"root.md", "Work/plan a.md", 5, "wikilink"},
                             }));
}

// The first title wins, tags keep their case and order, and "soon" is passed on as written,
// without a check that it is a date. The "type" key fills node_type.
TEST(LinkGraph, NodeFieldsFromTheLightReaders) {
  QueryVault v;
  v.write("p.md",
          "---\ntitle: First\ntitle: Second\narea: Ops\ntype: meeting\ntags: [A, b]\nconfidence: high\n"
          "created: 2024-01-01\nupdated: soon\n---\n");
  v.write("e.md", "---\ntitle:\n---\n");
  const GraphData graph = graph_of(v);
  const GraphNode* p = node(graph, "p.md");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(*p,
            (GraphNode{"p.md", "First", "Ops", "", "meeting", {"A", "b"}, "high", "2024-01-01", "soon", 0}));
  // A title key without a value gives an empty title, not the file name "e".
  EXPECT_EQ(node(graph, "e.md")->title, "");
}

}  // namespace
}  // namespace noteloom::vault

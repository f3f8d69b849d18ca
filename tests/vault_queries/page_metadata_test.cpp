// Page metadata, typed properties and the property registry.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>
#include <vector>

#include "../bench/vault_generator.h"
#include "vault/queries/page_metadata.h"
#include "vault/queries/property_registry.h"
#include "vault_queries/query_vault_fixture.h"

namespace noteloom::vault {
namespace {

using testing::QueryVault;

// Sets access and modification time to the same whole second since the epoch. The listing sorts by
// modification time, so tests that check its order set the time themselves rather than rely on how
// quickly the files were written.
void set_mtime(const std::filesystem::path& path, long seconds) {
  const struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimes(path.c_str(), times);
}

// Each case is wrapped in a header of its own, so one line's result can't depend on another's. The
// line is printed on failure because the table has no case names.
TEST(PropertyTyping, ValuesBecomeTypedJson) {
  struct Case {
    std::string line;
    Json properties;
  };
  // Only finite numbers are typed: 1e400 is beyond the range of a double and stays text, as do
  // NaN, inf and 1.2.3. Booleans must be lower case. The first colon ends the key, so the URL
  // keeps its later ones. A key without a value gives no property, while an empty key with a value
  // does. In [[Page]] just the outer brackets are taken as the list, which leaves the item
  // "[Page]".
  const std::vector<Case> cases = {
      {"status: \"active\"", {{"status", "active"}}},
      {"tags: [a, b, , \"c\"]", {{"tags", {"a", "b", "c"}}}},
      {"tags: []", {{"tags", Json::array()}}},
      {"done: true", {{"done", true}}},
      {"done: True", {{"done", "True"}}},
      {"priority: 3", {{"priority", 3.0}}},
      {"ratio: -1.5e2", {{"ratio", -150.0}}},
      {"half: .5", {{"half", 0.5}}},
      {"version: 1.2.3", {{"version", "1.2.3"}}},
      {"due: 2024-05-01", {{"due", "2024-05-01"}}},
      {"huge: 1e400", {{"huge", "1e400"}}},
      {"nan: NaN", {{"nan", "NaN"}}},
      {"inf: inf", {{"inf", "inf"}}},
      {"note:", Json::object()},
      {"# comment: x", Json::object()},
      {"no colon here", Json::object()},
      {"url: https://x.org/a:b", {{"url", "https://x.org/a:b"}}},
      {"quote: \"", {{"quote", "\""}}},
      {"related: [[Page]]", {{"related", {"[Page]"}}}},
      {": empty key", {{"", "empty key"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_frontmatter_to_json("---\n" + c.line + "\n---\nbody"), c.properties) << c.line;
  }
  // The last value that isn't empty wins: B replaces A, and the bare "title:" that follows doesn't
  // clear it.
  EXPECT_EQ(parse_frontmatter_to_json("---\ntitle: A\ntitle: B\ntitle:\n---\n"), (Json{{"title", "B"}}));
  // Repeated keys may have other keys between them, and case matters: b ends as 2.0 while B is a
  // separate property.
  EXPECT_EQ(parse_frontmatter_to_json("---\nb: 1\na: x\nb: 2\nc: [q]\na: y\nB: 3\n---\n"),
            (Json{{"a", "y"}, {"b", 2.0}, {"c", {"q"}}, {"B", 3.0}}));
  // An opening line that ends in a carriage return doesn't open a header, so nothing is parsed.
  EXPECT_EQ(parse_frontmatter_to_json("---\r\ntitle: A\r\n---\r\n"), Json::object());
  // Between plain marker lines, a carriage return at the end of a property line is dropped;
  // otherwise "1\r" would not become the number 1.0.
  EXPECT_EQ(parse_frontmatter_to_json("---\ntitle: A\r\nx: 1\r\n---\n"), (Json{{"title", "A"}, {"x", 1.0}}));
}

TEST(PageMetadata, ListsPagesNewestFirstWithPreviews) {
  QueryVault v;
  set_mtime(v.write("old.md", "---\ntitle: Old\n---\nline one\nline two\r\n\ttab"), 1000000000);
  // This page and a.md get the same time, and b.md is written first. The expected list still has
  // a.md ahead, so the tie goes by path and not by creation.
  set_mtime(v.write("b.md", "no header\nsecond"), 1700000000);
  set_mtime(v.write("a.md", "---\nunclosed: yes\nbody"), 1700000000);
  set_mtime(v.write(".trash/t.md", "---\nstatus: gone\n---\n"), 1600000000);
  set_mtime(v.write("_meta/templates/m.md", ""), 1500000000);
  // Pages whose time isn't set here carry the time of the test run, so a wrongly listed one would
  // show up at the front.
  v.write("_meta/history/h.md", "old version");
  // The byte 0xff never occurs in UTF-8, so the page can't be read as text and is left out here,
  // whereas get_all_pages_blocking lists such a page under its file name.
  v.write("bad.md", "\xff");
  v.write("x.markdown", "not a page");
  std::string big(3 * 1024 * 1024, 'q');
  set_mtime(v.write("big.md", big), 1200000000);
  const auto pages = get_all_pages_metadata_blocking(v.root());
  ASSERT_TRUE(pages.ok());
  std::vector<std::string> paths;
  for (const auto& p : *pages) paths.push_back(p.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a.md", "b.md", "big.md", "old.md"}));
  const PageMetadata& old = pages->back();
  EXPECT_EQ(old.file_name, "old.md");
  EXPECT_EQ(old.file_modified, "2001-09-09T01:46:40+00:00");
  EXPECT_EQ(old.properties, (Json{{"title", "Old"}}));
  // Line feeds become spaces, but the carriage return and the tab are kept.
  EXPECT_EQ(old.body_preview, "line one line two\r \ttab");
  // The size covers the whole file: 19 bytes of header and 23 of body.
  EXPECT_EQ(old.file_size, 42u);
  EXPECT_EQ((*pages)[0].properties, Json::object());
  EXPECT_EQ((*pages)[0].body_preview, "--- unclosed: yes body");  // no closing line: no header
  EXPECT_EQ((*pages)[1].body_preview, "no header second");
  // The preview stops at 160 characters although the file size below is still the full 3 MiB.
  EXPECT_EQ((*pages)[2].body_preview, std::string(160, 'q'));
  EXPECT_EQ((*pages)[2].file_size, big.size());
}

TEST(PageMetadata, ListsOnlyTheUsersPages) {
  QueryVault v;
  v.write("a.md", "---\nstatus: active\n---\n");
  v.write("notes/b.md", "plain");
  v.write("notes/.noteloom-folder.md", "---\nmarker: yes\n---\n");
  v.write("_meta/templates/meeting-notes.md", "---\ntype: meeting\n---\n");
  v.write("_meta/schema.md", "---\nschema: 1\n---\n");
  v.write("_meta/history/a.md", "---\nstatus: old\n---\n");
  v.write(".trash/gone.md", "---\nstatus: gone\n---\n");
  v.write(".trash/old-folder/c.md", "");
  v.write("node_modules/pkg/README.md", "");
  const auto pages = get_all_pages_metadata_blocking(v.root());
  ASSERT_TRUE(pages.ok());
  std::vector<std::string> paths;
  for (const auto& p : *pages) paths.push_back(p.path);
  // Sorted first because no times are set here, so the order of the listing isn't fixed.
  EXPECT_EQ(testing::sorted(paths), (std::vector<std::string>{"a.md", "notes/b.md"}));

  // The registry counts the same pages.
  const auto registry = build_property_registry_blocking(v.root());
  ASSERT_TRUE(registry.ok());
  // The keys marker, type and schema occur only on pages that are skipped, so any of them here
  // would mean the registry walks more than the listing does.
  ASSERT_EQ(registry->size(), 1u);
  EXPECT_EQ(registry->at("status"), (PropertyRegistryEntry{"text", 1, {"active"}}));
}

TEST(PageMetadata, PlaceholdersAreListedWithoutProperties) {
  QueryVault v;
  v.write("cloud.md", "---\ntitle: Cloud\n---\nbody");
  v.make_placeholder("cloud.md");
  const auto pages = get_all_pages_metadata_blocking(v.root());
  ASSERT_TRUE(pages.ok());
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_EQ((*pages)[0].properties, Json::object());
  EXPECT_EQ((*pages)[0].body_preview, "");
  // The size is that of the full text, 21 bytes of header and 4 of body, even though none of it
  // shows up in the properties or the preview.
  EXPECT_EQ((*pages)[0].file_size, 25u);
}

TEST(PageMetadata, MissingVault) {
  QueryVault v;
  const auto pages = get_all_pages_metadata_blocking(v.base() / "missing");
  ASSERT_FALSE(pages.ok());
  EXPECT_EQ(pages.error(), "Vault path does not exist");
}

// Fills in nothing but the properties, which lets the registry tests run on pages that never touch
// the disk.
PageMetadata page_with(Json properties) {
  PageMetadata page;
  page.properties = std::move(properties);
  return page;
}

TEST(PropertyRegistry, TypesCountsAndKnownValues) {
  PageMetadataList pages = {
      page_with({{"due", "2024-05-01"}, {"done", true}, {"tags", {"a", "b", "a"}}, {"n", 3.0}}),
      page_with({{"due", "soon"}, {"done", false}, {"tags", {"a"}}, {"src", " https://x.org "}}),
      page_with({{"link", "[[Page]]"}, {"half", "[["}, {"n", 3.0}, {"src", "http://y"}}),
  };
  // A key takes its type from the first page that has it, so the order of the list matters: "due"
  // is a date here although "soon" follows.
  const PropertyRegistry registry = build_property_registry_from_pages(pages);
  EXPECT_EQ(registry.at("due"), (PropertyRegistryEntry{"date", 2, {"2024-05-01", "soon"}}));
  // Checkboxes are counted but collect no known values.
  EXPECT_EQ(registry.at("done"), (PropertyRegistryEntry{"checkbox", 2, {}}));
  // The count is of pages, not items: "a" stands three times on two pages, giving 2, and is listed
  // once.
  EXPECT_EQ(registry.at("tags"), (PropertyRegistryEntry{"list", 2, {"a", "b"}}));
  // Known values are kept as text, so the number 3.0 appears as "3.0".
  EXPECT_EQ(registry.at("n"), (PropertyRegistryEntry{"number", 2, {"3.0"}}));
  // The first value has spaces around it and still counts as a URL.
  EXPECT_EQ(registry.at("src").property_type, "url");
  EXPECT_EQ(registry.at("link").property_type, "link");
  // An opening "[[" without its closing brackets is plain text.
  EXPECT_EQ(registry.at("half").property_type, "text");

  std::swap(pages[0], pages[1]);  // the first value met decides the type
  EXPECT_EQ(build_property_registry_from_pages(pages).at("due").property_type, "text");
}

TEST(PropertyRegistry, KeepsTheFiftyMostFrequentValues) {
  PageMetadataList pages;
  for (int v = 0; v < 60; ++v) {
    // Value v goes on v % 3 + 1 pages: v0 on one, v1 on two, v2 on three. That makes 20 values for
    // each count and 120 pages in all.
    for (int k = 0; k <= v % 3; ++k) pages.push_back(page_with({{"p", "v" + std::to_string(v)}}));
  }
  const auto entry = build_property_registry_from_pages(pages).at("p");
  // The usage count still includes the pages whose values fall outside the fifty that are kept.
  EXPECT_EQ(entry.usage_count, pages.size());
  ASSERT_EQ(entry.known_values.size(), 50u);
  // The 20 values used three times come first, then the 20 used twice, then 10 of those used once.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(entry.known_values[i], "v" + std::to_string(i * 3 + 2));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(entry.known_values[20 + i], "v" + std::to_string(i * 3 + 1));
}

TEST(PropertyRegistry, SplittingThePagesAcrossThreadsChangesNothing) {
  // "p" first appears halfway (as a date, later as text); its values tie in count and are first
  // met in an order that runs across every thread's share of the pages.
  PageMetadataList pages;
  for (int i = 0; i < 900; ++i) {
    Json properties = {{"n", i % 7}, {"tags", {"t" + std::to_string(i % 11), "shared"}}};
    // Any share of the pages without page 450 meets "p" only as text, so the merged type must come
    // from the earliest page and not from whichever thread finishes first.
    if (i == 450) properties["p"] = "2024-01-01";
    // Page 451 gives 449 % 37 = 5, so v5 is met first, then v4, v3 and so on downwards. With the
    // date there are 38 values, fewer than fifty, so the order of every one is compared.
    if (i > 450) properties["p"] = "v" + std::to_string((900 - i) % 37);
    pages.push_back(page_with(std::move(properties)));
  }
  const PropertyRegistry expected = build_property_registry_from_pages(pages, ScanThreads{1});
  EXPECT_EQ(expected.at("p").property_type, "date");
  // "v1" to "v5" are used most (13 times); "v5" is met first.
  EXPECT_EQ(expected.at("p").known_values.front(), "v5");
  // 900 pages divide evenly by 2 and 3 but not by 8, which brings in shares of unequal size.
  for (unsigned threads : {2u, 3u, 8u}) {
    EXPECT_EQ(build_property_registry_from_pages(pages, ScanThreads{threads}), expected)
        << threads << " threads";
  }
}

TEST(PropertyRegistry, ManyDistinctValuesCountedOnSeveralThreadsKeepFirstMetOrder) {
  // 5000 distinct ids; those first met on pages 0 to 999 come back on pages 5000 to 5999.
  PageMetadataList pages;
  // 7919 and 5000 have no common factor, so pages 0 to 4999 get distinct ids and page i + 5000
  // repeats that of page i. The ids start i0, i2919, i838, so first-met order differs from sorted
  // order.
  const auto id_of = [](int i) { return "i" + std::to_string(i * 7919 % 5000); };
  for (int i = 0; i < 6000; ++i) pages.push_back(page_with({{"id", id_of(i)}}));
  const PropertyRegistry expected = build_property_registry_from_pages(pages, ScanThreads{1});
  const auto& known = expected.at("id").known_values;
  ASSERT_EQ(known.size(), 50u);
  // A thousand ids tie at two uses, and the fifty met earliest must be kept, in page order.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(known[i], id_of(i));
  for (unsigned threads : {2u, 8u}) {
    EXPECT_EQ(build_property_registry_from_pages(pages, ScanThreads{threads}), expected)
        << threads << " threads";
  }
}

}  // namespace
}  // namespace noteloom::vault

namespace noteloom::vault {
namespace {

// A header of `count` keys k0, k1, ... with the given values, then `extra` lines.
std::string many_keys(int count, const std::string& extra) {
  std::string header = "---\n";
  for (int k = 0; k < count; ++k) header += "k" + std::to_string(k) + ": v" + std::to_string(k % 5) + "\n";
  // The extra lines come last so that they override generated keys: "k3: 2024-02-02" replaces the
  // v3 written above it.
  return header + extra + "---\nbody";
}

// The registry can be built straight from the files or from the metadata list. Both ways must
// agree on types, counts and the order of known values, so a change to one has to be matched in
// the other.
TEST(PropertyRegistry, ScanEqualsTheRegistryOverTheMetadataList) {
  QueryVault v;
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"dup.md", "---\np: 2024-01-01\nn: 3\np: later text\nn:\n---\n"},
      {"types.md", "---\nn: 1e2\nok: true\ntags: [a, \"b\", , a]\nsite: https://x.org\nl: \"[[P]]\"\n---\n"},
      {"spaces.md", "---\n  # not a comment: x\n# comment: y\n  k :  v  \r\n---\n"},
      {"wide.md", many_keys(40, "k3: 2024-02-02\nk39: [x]\n")},
      {"edge.md", many_keys(32, "k1: true\nnew: v1\nk0: 7\n")},
      {"f/tie-b.md", "---\np: same\n---\n"},
      {"f/tie-a.md", "---\np: first\n---\n"},
      {"_meta/history/old.md", "---\np: history\n---\n"},
      {"bad.md", "---\np: \xff\n---\n"},
      {"cloud.md", "---\np: cloud\n---\n"},
  };
  for (std::size_t i = 0; i < pages.size(); ++i) {
    // The times repeat every three pages, which gives both newer and older pages and ties that
    // must be settled alike on both paths.
    set_mtime(v.write(pages[i].first, pages[i].second), 1700000000 + static_cast<long>(i % 3));
  }
  // Done after the loop, since the page has to be written before it can become a placeholder.
  v.make_placeholder("cloud.md");
  bench::generate_vault(v.root() / "gen", 300, 4);

  const auto metadata = get_all_pages_metadata_blocking(v.root());
  ASSERT_TRUE(metadata.ok());
  const PropertyRegistry expected = build_property_registry_from_pages(*metadata);
  EXPECT_EQ(expected.at("p").property_type, "text");
  EXPECT_EQ(expected.at("k39").property_type, "list");
  // edge.md (index 4) is one second newer than wide.md (index 3), so its k0, overridden with 7, is
  // met before the text v0.
  EXPECT_EQ(expected.at("k0").property_type, "number");
  // A hash starts a comment only at the very beginning of a line; after spaces it is part of the
  // key, which is stored trimmed.
  EXPECT_EQ(expected.count("# not a comment"), 1u);
  for (unsigned threads : {1u, 8u}) {
    const auto scanned = build_property_registry_blocking(v.root(), ScanThreads{threads});
    ASSERT_TRUE(scanned.ok());
    EXPECT_EQ(*scanned, expected) << threads << " threads";
  }

  const auto missing = build_property_registry_blocking(v.base() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Vault path does not exist");
}

}  // namespace
}  // namespace noteloom::vault

#include "sync/document_bundles/staged_metadata.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/sha256_hex.h"

namespace noteloom::sync::document_bundles {
namespace {

TEST(StagedMetadataTest, CompactTextIsTheCountedForm) {
  struct Case {
    Json metadata;
    std::string text;
  };
  const Case cases[] = {
      {Json{{"b", 1}, {"a", {{"d", true}, {"c", nullptr}}}}, R"({"a":{"c":null,"d":true},"b":1})"},
      // U+007F and non-ASCII as they are; control characters as short escapes or \u00xx.
      {Json("\x7f\xc3\xa9\xe5\xad\x97\xf0\x9f\x99\x82"), "\"\x7f\xc3\xa9\xe5\xad\x97\xf0\x9f\x99\x82\""},
      {Json("\b\t\n\f\r\x01\x1f\"\\/"), R"("\b\t\n\f\r\u0001\u001f\"\\/")"},
  };
  for (const auto& c : cases) {
    auto text = compact_metadata(c.metadata);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, c.text);
  }
  auto broken = compact_metadata(Json("\xff"));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().kind(), SyncErrorKind::kDecode);
}

TEST(StagedMetadataTest, ComparableMetadataDropsOnlyTheBaseRevision) {
  struct Case {
    Json metadata;
    Json comparable;
  };
  const Case cases[] = {
      {Json{{"rich", {{"baseRevision", "r1"}, {"schema", 1}}}, {"baseRevision", "kept"}},
       Json{{"rich", {{"schema", 1}}}, {"baseRevision", "kept"}}},
      {Json{{"rich", {{"schema", 1}}}}, Json{{"rich", {{"schema", 1}}}}},
      {Json{{"rich", nullptr}}, Json{{"rich", nullptr}}},
      {Json{{"rich", "r1"}}, Json{{"rich", "r1"}}},
      {Json::array({1, 2}), Json::array({1, 2})},
      {Json(nullptr), Json(nullptr)},
  };
  for (const auto& c : cases) EXPECT_EQ(comparable_metadata(c.metadata), c.comparable) << c.metadata.dump();
  // Two saves that differ only in their base revision compare equal.
  EXPECT_EQ(comparable_metadata(Json{{"rich", {{"baseRevision", "r1"}, {"x", 1}}}}),
            comparable_metadata(Json{{"rich", {{"baseRevision", "r2"}, {"x", 1}}}}));
}

TEST(StagedMetadataTest, FileMetadataForACopyStartingFresh) {
  const Json metadata = {
      {"title", "T"},
      {"rich",
       {{"documentId", "old"},
        {"baseRevision", "old-rev"},
        {"comments", Json::array({{{"id", "c1"}}})},
        {"detached",
         Json::array({Json{{"previousNode", nullptr}, {"comment", "gone"}},
                      Json{{"previousNode", {{"type", "paragraph"}}}, {"comment", "c"}, {"at", 3}},
                      Json{{"comment", "no previous node"}}, Json("not an object")})}}}};

  const Json fresh = file_metadata(metadata, "new-doc", "new-rev", /*fresh=*/true);
  EXPECT_EQ(
      fresh,
      (Json{{"title", "T"},
            {"rich",
             {{"documentId", "new-doc"},
              {"baseRevision", "new-rev"},
              {"comments", Json::array()},
              {"detached", Json::array({Json{{"previousNode", {{"type", "paragraph"}}}, {"at", 3}}})}}}}));

  // Not fresh: the ids change, comments and detached items stay.
  Json moved = metadata;
  moved["rich"]["documentId"] = "new-doc";
  moved["rich"]["baseRevision"] = "new-rev";
  EXPECT_EQ(file_metadata(metadata, "new-doc", "new-rev", /*fresh=*/false), moved);
}

TEST(StagedMetadataTest, FileMetadataWithoutAnObjectCompanion) {
  struct Case {
    Json metadata;
    bool fresh;
    Json expected;
  };
  const Case cases[] = {
      {Json{{"title", "T"}}, true, Json{{"title", "T"}}},
      {Json{{"rich", nullptr}}, false, Json{{"rich", {{"documentId", "d"}, {"baseRevision", "r"}}}}},
      {Json{{"rich", nullptr}}, true,
       Json{{"rich", {{"documentId", "d"}, {"baseRevision", "r"}, {"comments", Json::array()}}}}},
      {Json{{"rich", {{"detached", "text"}}}}, true,
       Json{{"rich",
             {{"documentId", "d"},
              {"baseRevision", "r"},
              {"comments", Json::array()},
              {"detached", "text"}}}}},
      {Json{{"rich", 5}}, true, Json{{"rich", 5}}},
      {Json("text"), true, Json("text")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_metadata(c.metadata, "d", "r", c.fresh), c.expected) << c.metadata.dump();
}

TEST(StagedMetadataTest, CompanionMatchesTheSave) {
  const std::string content = "# A\n";
  const Json rich = {{"documentId", "doc"}, {"sourceMarkdown", content}, {"sourceHash", sha256_hex(content)}};
  EXPECT_TRUE(companion_matches(Json{{"rich", rich}}, "doc", content));
  EXPECT_TRUE(companion_matches(Json{{"title", "no companion"}}, "doc", content));
  EXPECT_TRUE(companion_matches(Json::array(), "doc", content));
  EXPECT_FALSE(companion_matches(Json{{"rich", nullptr}}, "doc", content));
  EXPECT_FALSE(companion_matches(Json{{"rich", rich}}, "other", content));
  EXPECT_FALSE(companion_matches(Json{{"rich", rich}}, "doc", "# A\r\n"));
}

// The check on the metadata's compact text decides as the check on its tree, for every shape of
// companion: members missing, of other types, escaped, beside large ones, in other places.
TEST(StagedMetadataTest, CompanionCheckOnTheCompactTextDecidesAsOnTheTree) {
  const std::string content = "# A \"quoted\"\n\tline\u0001 \xc3\xa9\n";
  const std::string hash = sha256_hex(content);
  const Json good = {{"documentId", "doc"}, {"sourceMarkdown", content}, {"sourceHash", hash}};
  const auto with = [&](const char* key, Json value) {
    Json rich = good;
    if (value.is_discarded()) {
      rich.erase(key);
    } else {
      rich[key] = std::move(value);
    }
    return rich;
  };
  const Json big =
      Json::array({{{"type", "paragraph"}, {"content", std::string(5000, 'x')}}, {{"documentId", "no"}}});
  const Json discarded = Json(Json::value_t::discarded);
  const Json cases[] = {
      Json{{"rich", good}},
      Json{{"rich", good}, {"title", "T"}, {"a", big}, {"z", {{"rich", nullptr}}}},
      Json{{"a\\\"{[", "\\\\\"]}"}, {"rich", with("b\\", "\\")}, {"rich\\", nullptr}},
      Json{{"rich", with("doc", big)}},
      Json{{"rich", with("documentId", "other")}},
      Json{{"rich", with("documentId", discarded)}},
      Json{{"rich", with("documentId", 5)}},
      Json{{"rich", with("sourceMarkdown", content + " ")}},
      Json{{"rich", with("sourceMarkdown", Json::array({content}))}},
      Json{{"rich", with("sourceMarkdown", discarded)}},
      Json{{"rich", with("sourceHash", "0" + hash.substr(1))}},
      Json{{"rich", with("sourceHash", nullptr)}},
      Json{{"rich", nullptr}},
      Json{{"rich", Json::array({good})}},
      Json{{"rich", "text"}},
      Json{{"rich", Json::object()}},
      Json{{"title", "no companion"}, {"richer", good}},
      Json{{"nested", {{"rich", good}}}},
      Json::object(),
      Json::array({{{"rich", nullptr}}}),
      Json("rich"),
      Json(nullptr),
  };
  for (const Json& metadata : cases) {
    const auto text = compact_metadata(metadata);
    ASSERT_TRUE(text) << metadata.dump();
    for (const char* id : {"doc", "other"}) {
      EXPECT_EQ(companion_matches(CompactMetadata{*text}, id, content),
                companion_matches(metadata, id, content))
          << *text << " " << id;
    }
  }
}

}  // namespace
}  // namespace noteloom::sync::document_bundles

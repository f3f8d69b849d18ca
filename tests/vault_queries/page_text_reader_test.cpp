#include "vault/queries/page_text_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>

#include "query_vault_fixture.h"

namespace noteloom::vault {
namespace {

using testing::QueryVault;

WalkEntry entry_for(const std::string& path) {
  WalkEntry entry;
  entry.path = path;
  const std::size_t slash = path.rfind('/');
  entry.name_offset = slash == std::string::npos ? 0 : static_cast<std::uint32_t>(slash + 1);
  entry.kind = EntryKind::kFile;
  return entry;
}

// Pages around the size of the first read and around the caller's limit come back whole or are
// refused whole, with or without the times; a page is never cut short.
TEST(PageReader, SizesAroundTheFirstReadAndTheLimit) {
  constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::size_t size;
    std::uint64_t max_size;
    PageReadOutcome outcome;
  };
  const Case cases[] = {
      {0, kNoLimit, PageReadOutcome::kText},        {1, kNoLimit, PageReadOutcome::kText},
      {65535, kNoLimit, PageReadOutcome::kText},    {65536, kNoLimit, PageReadOutcome::kText},
      {65537, kNoLimit, PageReadOutcome::kText},    {65538, kNoLimit, PageReadOutcome::kText},
      {300000, kNoLimit, PageReadOutcome::kText},   {65536, 65536, PageReadOutcome::kText},
      {65537, 65536, PageReadOutcome::kTooLarge},   {100, 99, PageReadOutcome::kTooLarge},
      {100, 100, PageReadOutcome::kText},           {524288, 524288, PageReadOutcome::kText},
      {524289, 524288, PageReadOutcome::kTooLarge},
  };
  QueryVault v;
  for (const Case& c : cases) {
    std::string text(c.size, 'a');
    for (std::size_t i = 0; i < text.size(); i += 97) text[i] = static_cast<char>('a' + i % 26);
    v.write("pages/p.md", text);
    for (const bool times : {false, true}) {
      SCOPED_TRACE("size " + std::to_string(c.size) + ", limit " + std::to_string(c.max_size) +
                   (times ? ", with times" : ""));
      PageReader reader(v.root());
      const PageRead read = reader.read(entry_for("pages/p.md"), c.max_size, times);
      EXPECT_EQ(read.outcome, c.outcome);
      EXPECT_FALSE(read.placeholder);
      if (c.outcome == PageReadOutcome::kText) {
        EXPECT_EQ(reader.text(), text);
        EXPECT_TRUE(read.has_size);
        EXPECT_EQ(read.size, c.size);
      } else {
        EXPECT_TRUE(reader.text().empty());
      }
    }
  }
}

// One reader goes from a large page to a small one and back without keeping stale bytes.
TEST(PageReader, OneReaderReadsPagesOfEverySizeInTurn) {
  QueryVault v;
  const std::string large(200000, 'L');
  v.write("a/large.md", large);
  v.write("a/small.md", "small");
  v.write("b/empty.md", "");
  PageReader reader(v.root());
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(reader.read(entry_for("a/large.md")).outcome, PageReadOutcome::kText);
    EXPECT_EQ(reader.text(), large);
    EXPECT_EQ(reader.read(entry_for("a/small.md")).outcome, PageReadOutcome::kText);
    EXPECT_EQ(reader.text(), "small");
    EXPECT_EQ(reader.read(entry_for("b/empty.md")).outcome, PageReadOutcome::kText);
    EXPECT_EQ(reader.text(), "");
  }
}

// What is not page text fails without blocking or reading: an entry that became a folder or a
// FIFO, a missing file, bytes that are not UTF-8. A placeholder is never read.
TEST(PageReader, WhatIsNotPageText) {
  QueryVault v;
  v.mkdir("folder.md");
  ASSERT_EQ(::mkfifo((v.root() / "pipe.md").c_str(), 0600), 0);
  v.write("latin1.md", "caf\xe9");
  v.write("cloud.md", "not downloaded");
  v.make_placeholder("cloud.md");
  PageReader reader(v.root());
  for (const bool times : {false, true}) {
    SCOPED_TRACE(times ? "with times" : "without times");
    for (const char* path : {"folder.md", "pipe.md", "missing.md", "latin1.md"}) {
      SCOPED_TRACE(path);
      const PageRead read = reader.read(entry_for(path), std::numeric_limits<std::uint64_t>::max(), times);
      EXPECT_EQ(read.outcome, PageReadOutcome::kFailed);
      EXPECT_TRUE(reader.text().empty());
    }
    const PageRead cloud =
        reader.read(entry_for("cloud.md"), std::numeric_limits<std::uint64_t>::max(), times);
    EXPECT_EQ(cloud.outcome, PageReadOutcome::kPlaceholder);
    EXPECT_TRUE(cloud.placeholder);
    EXPECT_TRUE(reader.text().empty());
  }
}

}  // namespace
}  // namespace noteloom::vault

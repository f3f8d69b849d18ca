/*
 * Runs judge over a table of before-and-after states and checks the kind, plus the link between an
 * intact verdict and an empty description.
 */
#include "crash/file_versions.h"

#include <gtest/gtest.h>

namespace noteloom::testing {
namespace {

TEST(FileVersions, JudgesWhatAKilledWriteLeft) {
  const std::string old_text = "old content, acknowledged";
  const std::string new_text = "new content, still in flight when killed";
  // An absent optional means no file or no write, while std::string() means an empty one; several
  // rows differ only in that. In the "old tail" row the text is longer than "new" and differs from
  // the old content at byte 0, so neither prefix check matches and it is mixed.
  struct Case {
    const char* label;
    std::optional<std::string> settled, in_flight, on_disk;
    Verdict::Kind kind;
  } cases[] = {
      {"acknowledged content", old_text, new_text, old_text, Verdict::kSettled},
      {"the write in flight, whole", old_text, new_text, new_text, Verdict::kInFlight},
      {"never written, still absent", std::nullopt, std::nullopt, std::nullopt, Verdict::kSettled},
      {"first write landed", std::nullopt, new_text, new_text, Verdict::kInFlight},
      {"an acknowledged empty write", std::string(), std::nullopt, std::string(), Verdict::kSettled},
      {"empty write in flight", old_text, std::string(), std::string(), Verdict::kInFlight},
      {"acknowledged file gone", old_text, std::nullopt, std::nullopt, Verdict::kLostWrite},
      {"emptied by the kill", old_text, new_text, std::string(), Verdict::kEmpty},
      {"start of the new content", old_text, new_text, new_text.substr(0, 11), Verdict::kTruncated},
      {"start of the old content", old_text, std::nullopt, old_text.substr(0, 3), Verdict::kTruncated},
      {"new content over old tail", old_text, "new", "new content, acknowledged", Verdict::kMixed},
      {"an older write", old_text, new_text, "an older write", Verdict::kMixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Verdict verdict = judge({"notes/a.md", c.settled, c.in_flight}, c.on_disk);
    EXPECT_EQ(verdict.kind, c.kind) << verdict.description;
    // Holds both ways: an intact verdict carries no text, and a damaged one must explain itself.
    EXPECT_EQ(verdict.intact(), verdict.description.empty());
    if (!verdict.intact()) {
      // The trailing space requires the whole path to come first, before "holds" or "is missing".
      EXPECT_TRUE(verdict.description.starts_with("notes/a.md ")) << verdict.description;
    }
  }
}

}  // namespace
}  // namespace noteloom::testing

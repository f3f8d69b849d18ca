// A deterministic vault generator for the whole-vault query benchmark and the parallel-equivalence
// test: N pages across nested folders with realistic headers (title, area, type, tags, dates,
// numbers, flags), wikilinks whose targets follow a skewed distribution, a few pages over 512 KiB,
// a few files that are not UTF-8, non-ASCII text, and the hidden folders a real vault has (trash,
// templates, history). The same (pages, seed) always gives the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace noteloom::bench {

// The word every search benchmark looks for; it appears in roughly one page in 40.
inline constexpr const char* kSearchWord = "quarterly";

// Holds one 64-bit state that moves on with each draw, so the seed fixes the whole sequence.
// Adding, removing or reordering a draw in the generator changes whatever is generated after it.
class VaultRandom {
 public:
  explicit VaultRandom(std::uint64_t seed) : state_(seed) {}
  // A SplitMix64 step: the state only grows by a constant and the output is mixed from a copy.
  // Unsigned arithmetic wraps, so a seed of 0 works too.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A bound of 0 gives 0 without a draw, so the state stays where it was; the result is then no
  // valid index.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  bool chance(std::size_t one_in) { return below(one_in) == 0; }
  // Skewed towards 0: the minimum of three draws, squared-ish.
  std::size_t skewed(std::size_t n) {
    const std::size_t a = below(n), b = below(n), c = below(n);
    const std::size_t m = std::min(a, std::min(b, c));
    // The result stays below n for n above 0. With n = 200 and draws 120, 50 and 90, m is 50 and
    // the result is 2500 / 200 = 12.
    return (m * m) / (n == 0 ? 1 : n);
  }

 private:
  std::uint64_t state_;
};

struct GeneratedVault {
  std::vector<std::string> pages;  // vault-relative paths of the visible pages, in creation order
};

// Works in two passes: the first fixes folders and page names, the second writes the texts, so a
// link can point to a page written later. Needs at least one page, because the trash notes choose
// a stem modulo the number of stems.
inline GeneratedVault generate_vault(const std::filesystem::path& root, std::size_t page_count,
                                     std::uint64_t seed = 17) {
  static const char* const kWords[] = {
      "plan",   "meeting",  "notes",   "project",  "review",  "design",   "budget", "team",  "launch",
      "draft",  "research", "idea",    "summary",  "roadmap", "customer", "metric", "goal",  "risk",
      "task",   "schedule", "report",  "feature",  "release", "feedback", "sprint", "owner", "scope",
      "status", "decision", "context", "question", "answer",  "archive",  "weekly", "daily", "index"};
  // The sizes of this table and the next two are repeated as the literals 8, 6 and 5 where they
  // are drawn from; change both together.
  static const char* const kUnicode[] = {"Größe",    "ΟΔΟΣ", "café",   "naïve",
                                         "İstanbul", "Ærø",  "日本語", "ΣΊΣΥΦΟΣ"};
  static const char* const kAreas[] = {"work", "personal", "research", "archive", "projects", "Health"};
  static const char* const kTypes[] = {"note", "meeting", "project", "journal", "reference"};
  constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

  VaultRandom rng(seed);
  std::filesystem::create_directories(root);

  // Folders: five areas, each with nested sub-folders, about 25 pages per folder.
  std::vector<std::string> folders{""};
  // Counts the root, which is the empty string: 1,000 pages give 40 folders, and fewer than 125
  // pages give the minimum of 4.
  const std::size_t folder_target = std::max<std::size_t>(4, page_count / 25);
  while (folders.size() < folder_target) {
    // Refers into the vector, so it must not be used after push_back, which may move the strings.
    const std::string& parent = folders[rng.below(folders.size())];
    // Four slashes mean five levels, the deepest allowed. The retry draws a new parent, and the
    // root always remains a possible one, so the loop can finish.
    if (std::count(parent.begin(), parent.end(), '/') >= 4) continue;
    // The folder count as suffix keeps names unique even when the same word is drawn again.
    std::string name = std::string(kWords[rng.below(kWordCount)]) + "-" + std::to_string(folders.size());
    folders.push_back(parent.empty() ? name : parent + "/" + name);
  }
  for (const auto& f : folders) std::filesystem::create_directories(root / f);

  GeneratedVault out;
  // Runs parallel to out.pages: both grow together, and index i means the same page in each.
  std::vector<std::string> stems;
  for (std::size_t i = 0; i < page_count; ++i) {
    const std::string& folder = folders[rng.below(folders.size())];
    std::string stem = std::string(kWords[rng.below(kWordCount)]) + " " + kWords[rng.below(kWordCount)] +
                       " " + std::to_string(i);
    if (i % 97 == 0) stem = "index";  // hub pages
    const std::string rel = (folder.empty() ? "" : folder + "/") + stem + ".md";
    if (std::filesystem::exists(root / rel)) continue;
    stems.push_back(stem);
    out.pages.push_back(rel);
  }

  for (std::size_t i = 0; i < out.pages.size(); ++i) {
    std::string text;
    // About one page in ten has no header, and one header in five has no title.
    if (!rng.chance(10)) {
      text += "---\n";
      if (!rng.chance(5)) text += "title: " + stems[i] + (rng.chance(8) ? " (copy)" : "") + "\n";
      text += std::string("area: ") + kAreas[rng.skewed(6)] + "\n";
      text += std::string("type: ") + kTypes[rng.below(5)] + "\n";
      text += "tags: [";
      const std::size_t tag_count = 1 + rng.below(4);
      for (std::size_t t = 0; t < tag_count; ++t) {
        if (t) text += ", ";
        // Tags are drawn independently, so a page can carry the same one twice; low numbers are
        // the common ones.
        text += "tag" + std::to_string(rng.skewed(200));
      }
      text += "]\n";
      text +=
          "created: 2024-0" + std::to_string(1 + rng.below(9)) + "-1" + std::to_string(rng.below(10)) + "\n";
      text +=
          "updated: 2025-0" + std::to_string(1 + rng.below(9)) + "-2" + std::to_string(rng.below(10)) + "\n";
      text += "priority: " + std::to_string(rng.below(5)) + "\n";
      text += std::string("done: ") + (rng.chance(2) ? "true" : "false") + "\n";
      if (rng.chance(4)) text += "source: https://example.org/" + std::to_string(i) + "\n";
      if (rng.chance(3)) text += "status: \"" + std::string(kWords[rng.below(kWordCount)]) + "\"\n";
      text += "---\n";
    }
    text += "# " + stems[i] + "\n\n";
    const std::size_t paragraphs = 2 + rng.below(8);
    for (std::size_t p = 0; p < paragraphs; ++p) {
      const std::size_t words = 40 + rng.below(80);
      for (std::size_t w = 0; w < words; ++w) {
        if (w) text += ' ';
        // The branches are tried in order and each test draws a number, so swapping them changes
        // both the odds and the later output.
        if (rng.chance(25)) {
          // Early pages are the popular targets: with 1,000 pages, a smallest draw of up to 31
          // gives page 0, as 31 * 31 / 1000 is 0. A page may link to itself.
          const std::size_t target = rng.skewed(out.pages.size());
          std::string link = stems[target];
          if (rng.chance(4)) {
            // One link in four uses the path from the root instead of the stem; the 3 characters
            // cut off are ".md".
            link = out.pages[target].substr(0, out.pages[target].size() - 3);
          }
          if (rng.chance(6)) link += "|" + std::string(kWords[rng.below(kWordCount)]);
          if (rng.chance(10)) link += "#Goals";
          text += "[[" + link + "]]";
        } else if (rng.chance(1000)) {
          text += kSearchWord;
        } else if (rng.chance(300)) {
          text += kUnicode[rng.below(8)];
        } else {
          text += kWords[rng.below(kWordCount)];
        }
      }
      // The choice is made per paragraph, so one page can mix both line endings.
      text += rng.chance(8) ? "\r\n\r\n" : "\n\n";
    }
    // Hits pages 250, 750, 1250 and so on; a vault of 250 pages or fewer has none.
    if (i % 500 == 250) {  // a page over 512 KiB
      while (text.size() < 600 * 1024)
        text += "Lorem ipsum dolor sit amet, [[plan meeting 3]] consectetur.\n";
    }
    // Hits pages 150, 450, 750 and so on. Page 750 is also an oversized one, and there the bad
    // bytes come after the filler.
    if (i % 300 == 150) text += "\xff\xfe invalid bytes\n";  // not UTF-8
    std::ofstream(root / out.pages[i], std::ios::binary) << text;
  }

  // What a real vault also holds: trash, templates, history, attachments, a dot folder.
  const std::size_t extras = std::max<std::size_t>(3, page_count / 200);
  // Nothing written from here on enters out.pages. The trash notes hold the search word and links,
  // so a query that walks into them returns hits outside that list.
  std::filesystem::create_directories(root / ".trash");
  std::filesystem::create_directories(root / "_meta/templates");
  std::filesystem::create_directories(root / "_meta/history");
  std::filesystem::create_directories(root / "_assets/files");
  std::filesystem::create_directories(root / ".noteloom");
  for (std::size_t i = 0; i < extras; ++i) {
    const std::string n = std::to_string(i);
    // The modulo wraps when there are fewer pages than extras: with 2 pages and 3 extras, the
    // third note links to the first page again.
    std::ofstream(root / ".trash" / ("old " + n + ".md"), std::ios::binary)
        << "---\ntitle: Old " << n << "\n---\nSee [[" << stems[i % stems.size()] << "]] " << kSearchWord
        << "\n";
    std::ofstream(root / "_meta/history" / ("rev-" + n + ".md"), std::ios::binary) << "old [[index]]\n";
    std::ofstream(root / "_assets/files" / ("file-" + n + ".pdf"), std::ios::binary) << "%PDF-1.4\n";
  }
  std::ofstream(root / "_meta/templates/Meeting.md", std::ios::binary) << "---\ntype: meeting\n---\n";
  return out;
}

}  // namespace noteloom::bench

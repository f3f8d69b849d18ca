// The rich page a stage benchmark saves: Markdown of a given size built like a long note (headings,
// paragraphs of mixed scripts, lists), and the staged metadata the rich editor would send with it:
// the companion snapshot (ProseMirror JSON of every block, block ranges, comment anchors), or,
// when that snapshot would pass the 200,000-byte metadata limit, which its source alone does for
// large pages, a title and tags only.
#pragma once

#include <cstdio>
#include <string>

#include "lib/json.h"
#include "lib/sha256_hex.h"
#include "sync/document_bundles/staged_metadata.h"

namespace bench_page {

using noteloom::Json;

inline constexpr const char* kDocumentId = "7a1e0c2d-3b4f-4a6e-9d8c-0f1e2d3c4b5a";

// A UUID text that differs for every `n`.
inline std::string key(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", static_cast<unsigned>(n),
                static_cast<unsigned>(n));
  return text;
}

// Markdown of exactly `bytes` bytes; `variant` changes the first heading, as an edit would.
inline std::string markdown(std::size_t bytes, int variant) {
  static const char* const kParagraphs[] = {
      "The quarterly review covers the migration plan, the open risks and the people who own each step. "
      "Every team keeps its notes here so that decisions stay next to the reasons behind them.",
      "会议记录：我们讨论了下一阶段的目标，并确认了每个任务的负责人。请在周五之前更新进度。",
      "Checklist for the release: build, sign, notarise, upload, announce. Nothing ships on a Friday. "
      "If a step fails, write down what happened before trying again 🙂.",
      "Ein kurzer Absatz mit Umlauten (ä, ö, ü) und einem Link zu [den Zahlen](https://example.test/zahlen), "
      "damit der Text nicht nur aus ASCII besteht.",
  };
  std::string text = "# Working notes " + std::to_string(variant) + "\n\n";
  for (int section = 1; text.size() < bytes; ++section) {
    text += "## Section " + std::to_string(section) + "\n\n";
    for (int p = 0; p < 4; ++p) text += std::string(kParagraphs[(section + p) % 4]) + "\n\n";
    text += "- first point of section " + std::to_string(section) + "\n- second point\n- third point\n\n";
  }
  // Cut at a character boundary, then pad with spaces to the exact size.
  std::size_t cut = bytes - 1;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text.append(bytes - cut - 1, ' ');
  text += '\n';
  return text;
}

// The companion snapshot of `source`: one ProseMirror node per block (blocks split at blank lines).
inline Json companion(const std::string& source) {
  Json doc_content = Json::array();
  Json blocks = Json::array();
  std::size_t start = 0;
  int n = 0;
  while (start < source.size()) {
    std::size_t end = source.find("\n\n", start);
    if (end == std::string::npos) end = source.size();
    std::string block = source.substr(start, end - start);
    const std::string id = "blk-" + std::to_string(++n);
    Json node;
    if (block.starts_with("#")) {
      const std::size_t level = block.find_first_not_of('#');
      node = {{"type", "heading"},
              {"attrs", {{"id", id}, {"level", level}}},
              {"content", Json::array({{{"type", "text"}, {"text", block.substr(level + 1)}}})}};
    } else if (block.starts_with("- ")) {
      Json items = Json::array();
      std::size_t line = 0;
      while (line < block.size()) {
        std::size_t next = block.find('\n', line);
        if (next == std::string::npos) next = block.size();
        items.push_back(
            {{"type", "list_item"},
             {"attrs", {{"id", id + "-" + std::to_string(items.size())}}},
             {"content",
              Json::array(
                  {{{"type", "paragraph"},
                    {"attrs", {{"id", nullptr}, {"align", "left"}}},
                    {"content", Json::array({{{"type", "text"},
                                              {"text", block.substr(line + 2, next - line - 2)}}})}}})}});
        line = next + 1;
      }
      node = {{"type", "bullet_list"}, {"attrs", {{"id", id}, {"tight", true}}}, {"content", items}};
    } else if (!block.empty()) {
      node = {{"type", "paragraph"},
              {"attrs", {{"id", id}, {"align", "left"}}},
              {"content", Json::array({{{"type", "text"}, {"text", block}}})}};
    }
    if (!node.is_null()) {
      doc_content.push_back(std::move(node));
      blocks.push_back({{"id", id}, {"from", start}, {"to", end}});
    }
    start = end + 2;
  }
  Json comments = Json::array();
  for (int c = 1; c <= 3; ++c) {
    comments.push_back({{"id", "comment-" + std::to_string(c)},
                        {"blockId", "blk-" + std::to_string(c * 2)},
                        {"quote", "the migration plan"},
                        {"from", c * 40},
                        {"to", c * 40 + 18},
                        {"status", "attached"},
                        {"positionSpace", "prosemirror"}});
  }
  return {{"schemaVersion", 1},
          {"engine", "prosemirror"},
          {"documentId", kDocumentId},
          {"baseRevision", "rev-1"},
          {"sourceHash", noteloom::sha256_hex(source)},
          {"sourceMarkdown", source},
          {"doc", {{"type", "doc"}, {"attrs", {{"layout", Json::object()}}}, {"content", doc_content}}},
          {"blocks", blocks},
          {"comments", comments},
          {"detached", Json::array()}};
}

struct Save {
  std::string markdown;
  Json metadata;
};

inline Save save(std::size_t bytes, int variant) {
  Save out{markdown(bytes, variant), Json::object()};
  Json with_companion = {{"title", "Working notes"}, {"rich", companion(out.markdown)}};
  const auto text = noteloom::sync::document_bundles::compact_metadata(with_companion);
  if (text && text->size() <= noteloom::sync::document_bundles::kMaxStagedMetadataBytes) {
    out.metadata = std::move(with_companion);
  } else {
    out.metadata = {{"title", "Working notes"}, {"tags", Json::array({"work", "review"})}};
  }
  return out;
}

}  // namespace bench_page

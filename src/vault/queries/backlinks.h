// Backlinks and backlink counts: which pages link to a given page with a wikilink, and how often.
// Both walk every ".md" file of the vault, hidden folders included (a page in the trash still
// counts as a source), read afresh on every call.
//
// A link "[[target]]" or "[[target|alias]]" points at the page P when its target, trimmed of
// white space, equals ignoring ASCII case one of: P's file stem, P without its trailing ".md"
// endings, or P itself. A page is never its own backlink.
//
// Thread-safe; several calls may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.h"
#include "vault/queries/query_records.h"
#include "vault/queries/vault_walk.h"

namespace noteloom::vault {

// One entry per linking page, in walk order, with the first line that links to the target.
// A missing vault gives an empty list.
Result<std::vector<BacklinkResult>> get_backlinks_blocking(const std::filesystem::path& vault,
                                                           std::string_view target_path, ScanThreads threads = {});

// Every link to the target across the vault (several per line and per page count separately).
// Fails with "Vault path does not exist" when the vault's status cannot be read.
Result<std::uint64_t> count_backlinks_blocking(const std::filesystem::path& vault, std::string_view target_path,
                                               ScanThreads threads = {});

// The three names a link may use for `target_path`, and the test of one link target against them.
class LinkTargetNames {
 public:
  explicit LinkTargetNames(std::string_view target_path);
  // True when `link_target` (as written, untrimmed) points at the page.
  bool matches(std::string_view link_target) const;

 private:
  std::string stem_;
  std::string without_md_;
  std::string path_;
};

}  // namespace noteloom::vault

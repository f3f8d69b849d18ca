// The wikilink rewrite after a page rename: "[[old]]" becomes "[[new]]" and "[[old|" becomes
// "[[new|" in every Markdown file below the vault, hidden folders, the trash and templates
// included.
//
// A plain byte-exact, case-sensitive substitution: pages are not parsed and link targets are not
// resolved, so "[[old#part]]", "[[folder/old]]" and "[[Old]]" stay as they are. Takes no lock
// and does not consult the journal's guard; a concurrent writer of the same file may win.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace noteloom::vault {

// The number of files rewritten. Never fails: unreadable entries, files that are not UTF-8 and
// failed writes are passed over (and not counted); a missing vault gives 0. Files are written in
// place, without a temporary file or flush. Threading: any thread.
std::uint64_t update_wikilinks(const std::filesystem::path& vault, std::string_view old_name,
                               std::string_view new_name);

}  // namespace noteloom::vault

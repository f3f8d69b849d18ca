#include "vault/folder_tree_text.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "lib/reply_text.h"
#include "vault/unicode_text.h"

namespace noteloom::vault {
namespace {

// `text` (file-system bytes) as a JSON string: made UTF-8 as VaultNode names and paths are, then
// escaped by the serialiser's rules. Plain ASCII is both already.
void append_text(std::string& out, std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      append_json_string(out, to_utf8_lossy(text));
      return;
    }
  }
  append_json_string(out, text);
}

// The folders of the tree in pre-order: a folder, then each of its sub-folders' trees in order.
void collect(const FolderListing& listing, std::vector<const FolderListing*>& out) {
  out.push_back(&listing);
  for (const FolderListing& folder : listing.folders) collect(folder, out);
}

// What follows a folder's sub-folders in its text: its files, the end of "children" and the
// folder's other keys. `path` is scratch space.
void write_tail(const FolderListing& listing, std::string& out, std::string& path) {
  bool first = listing.folders.empty();
  for (const FolderListing::Name file : listing.files) {
    if (!first) out += ',';
    first = false;
    const std::string_view name = listing.file_name(file);
    out += R"({"children":[],"is_dir":false,"name":)";
    append_text(out, name);
    out += R"(,"page_count":null,"path":)";
    path.assign(listing.relative);
    if (!path.empty()) path += '/';
    path += name;
    append_text(out, path);
    out += '}';
  }
  out += R"(],"is_dir":true,"name":)";
  append_text(out, listing.name);
  out += R"(,"page_count":)";
  out += std::to_string(listing.page_count);
  out += R"(,"path":)";
  append_text(out, listing.relative);
  out += '}';
}

// Appends the text of `listing`, whose tail is tails[index], and returns the index after its
// tree's last folder.
std::size_t join(const FolderListing& listing, const std::vector<std::string>& tails, std::size_t index,
                 std::string& out) {
  out += R"({"children":[)";
  std::size_t next = index + 1;
  for (std::size_t i = 0; i < listing.folders.size(); ++i) {
    if (i > 0) out += ',';
    next = join(listing.folders[i], tails, next, out);
  }
  out += tails[index];
  return next;
}

}  // namespace

std::string folder_tree_json_text(const FolderListing& root, ScanThreads threads) {
  std::vector<const FolderListing*> folders;
  collect(root, folders);
  std::vector<std::string> tails(folders.size());
  parallel_for(folders.size(), threads, [&](std::size_t begin, std::size_t end, unsigned) {
    std::string path;
    for (std::size_t i = begin; i < end; ++i) write_tail(*folders[i], tails[i], path);
  });
  std::size_t size = 0;
  for (const std::string& tail : tails) size += tail.size() + 14;  // with the head and a comma
  std::string out;
  out.reserve(size);
  join(root, tails, 0, out);
  return out;
}

}  // namespace noteloom::vault

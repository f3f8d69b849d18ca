/*
 * Turns pages read by the scan threads into a sorted list of metadata records. The shared walk
 * reads each page and hands it to a callback, which fills a record in its worker's own storage and
 * returns a handle. The handles come back in walk order, the records are sorted through pointers
 * to them, and only then is each page moved into its final place. The records therefore have to
 * stay in the workers' storage until the moves are done.
 */
#include "vault/queries/page_metadata.h"

#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include "vault/file_times.h"
#include "vault/frontmatter.h"
#include "vault/queries/header_values.h"
#include "vault/queries/scan_names.h"

namespace noteloom::vault {
namespace {

constexpr std::size_t kPreviewCharacters = 160;

Json typed_value(std::string_view value) {
  const HeaderValue typed = classify_header_value(value);
  switch (typed.kind) {
    case HeaderValueKind::kBoolean:
      return Json(typed.boolean);
    case HeaderValueKind::kNumber:
      return Json(typed.number);
    case HeaderValueKind::kList: {
      Json list = Json::array();
      // Items stay strings whatever they look like: [1, true] becomes the strings "1" and "true".
      for_each_list_item(typed.text, [&](std::string_view item) { list.push_back(std::string(item)); });
      return list;
    }
    case HeaderValueKind::kText:
      break;
  }
  return Json(std::string(typed.text));
}

// The first `count` characters of valid UTF-8 `text`, line feeds turned into spaces.
std::string preview_of(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    // Counts only bytes that start a character; continuation bytes (10xxxxxx) pass uncounted. The
    // loop stops at the start of the character after the last wanted one, so none is cut in half:
    // with a count of 1, "éa" stops at byte 2 and keeps both bytes of "é".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
  }
  std::string preview(text.substr(0, i));
  std::replace(preview.begin(), preview.end(), '\n', ' ');
  return preview;
}

}  // namespace

Json parse_frontmatter_to_json(std::string_view page_text) {
  Json properties = Json::object();
  for_each_header_line(page_text, [&](std::string_view key, std::string_view value) {
    // Assigning replaces an earlier value of the same key, which is how the last line wins.
    properties[std::string(key)] = typed_value(value);
  });
  return properties;
}

Status<> walk_metadata_pages(const std::filesystem::path& vault, ScanThreads threads,
                             const MetadataPageScan& page, std::vector<std::uint64_t>& handles) {
  struct stat st {};
  if (::stat(vault.c_str(), &st) != 0) return fail("Vault path does not exist");
  // Each worker has its own reader, whose text is passed to the callback before that worker reads
  // its next page.
  PerWorker<PageReader> readers(threads, vault);
  walk_vault(
      vault, user_page_walk_rules(), threads,
      [&](const WalkEntry& entry, unsigned worker) -> std::uint64_t {
        PageReader& reader = readers[worker];
        // The largest possible limit asks for the whole page, however long.
        const PageRead read = reader.read(entry, std::numeric_limits<std::uint64_t>::max(), true);
        // The handle for no result keeps the page's slot in walk order, and in_metadata_order
        // skips it later.
        if (read.outcome == PageReadOutcome::kFailed) return kNoResult;
        return page(entry, read, reader.text(), worker);
      },
      handles);
  return Unit{};
}

std::int64_t metadata_sort_seconds(const PageRead& read) {
  // With newest first, -1 places a page without a shown time after those with times from 1970 on.
  return read.has_modified && file_time_shown(read.modified_seconds) ? read.modified_seconds : -1;
}

Result<PageMetadataList> get_all_pages_metadata_blocking(const std::filesystem::path& vault,
                                                         ScanThreads threads,
                                                         std::vector<std::uint16_t>* made_by) {
  // Each record is made in place by the thread that reads its page, then moved once: into its
  // sorted place.
  struct Made {
    PageMetadata page;
    std::int64_t modified = -1;
  };
  ResultsByWorker<Made> made(threads);
  std::vector<std::uint64_t> handles;
  const auto walked = walk_metadata_pages(
      vault, threads,
      [&](const WalkEntry& entry, const PageRead& read, std::string_view text, unsigned worker) {
        auto [record, handle] = made.make(worker);
        PageMetadata& page = record.page;
        page.path = lossy_text(entry.rel_path());
        page.file_name = lossy_text(entry.name());
        page.file_size = read.has_size ? read.size : 0;
        if (read.has_created) page.file_created = file_time_iso(read.created_seconds);
        if (read.has_modified) page.file_modified = file_time_iso(read.modified_seconds);
        // The sort key is kept as a number, since the page itself holds its time only as text.
        record.modified = metadata_sort_seconds(read);
        page.properties = parse_frontmatter_to_json(text);
        page.body_preview = preview_of(strip_frontmatter_body(text), kPreviewCharacters);
        return handle;
      },
      handles);
  // On failure made_by is left as the caller passed it.
  if (!walked) return walked.failure();

  // The path in each sort key is a view into its record, so the sort has to finish before any page
  // is moved out.
  const auto listed = in_metadata_order(made, handles, threads, [](const Made& record) {
    return std::pair<std::int64_t, std::string_view>(record.modified, record.page.path);
  });
  // Default records cost no allocation, so the list is made empty first and filled on all threads.
  PageMetadataList pages;
  pages.resize(listed.size());
  // Each thread writes its own range of slots, and each record is listed once, so the moves need
  // no lock.
  parallel_for(listed.size(), threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t i = begin; i < end; ++i) pages[i] = std::move(listed[i].result->page);
  });
  // Taken from the sorted list, so entry i names the worker that made pages[i]. The moves above
  // leave the worker numbers untouched.
  if (made_by != nullptr) {
    made_by->resize(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) (*made_by)[i] = listed[i].worker;
  }
  return pages;
}

}  // namespace noteloom::vault

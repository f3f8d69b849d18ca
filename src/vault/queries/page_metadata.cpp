#include "vault/queries/page_metadata.h"

#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>

#include <boost/unordered/unordered_flat_map.hpp>

#include "lib/huge_pages.h"
#include "vault/file_times.h"
#include "vault/frontmatter.h"
#include "vault/queries/page_text_reader.h"
#include "vault/queries/parallel_sort.h"
#include "vault/queries/scan_names.h"
#include "vault/unicode_text.h"

namespace noteloom::vault {
namespace {

constexpr std::size_t kPreviewCharacters = 160;
constexpr std::size_t kMaxKnownValues = 50;

// The header text by the page header rules: "---\n" first, up to the next "\n---"; absent when
// the page has none.
std::optional<std::string_view> header_text(std::string_view text) {
  if (!text.starts_with("---\n")) return std::nullopt;
  const std::size_t close = text.find("\n---", 4);
  if (close == std::string_view::npos) return std::nullopt;
  return text.substr(4, close - 4);
}

std::string_view trim_end(std::string_view line) {
  const std::string_view both = trim_unicode_space(line);
  if (both.empty()) return {};
  return line.substr(0, static_cast<std::size_t>(both.data() - line.data()) + both.size());
}

std::string_view strip_quotes(std::string_view s) {
  while (s.starts_with('"')) s.remove_prefix(1);
  while (s.ends_with('"')) s.remove_suffix(1);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with at most one decimal point (one digit at least), optional exponent.
bool is_decimal_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exponent_start) return false;
  }
  return i == s.size();
}

// Parsed in the C locale whatever the process locale says (GTK sets the user's).
std::optional<double> finite_number(std::string_view s) {
  if (!is_decimal_number(s)) return std::nullopt;
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string copy(s);
  const double value = ::strtod_l(copy.c_str(), nullptr, c_locale);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

Json typed_value(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return Json(std::string(value.substr(1, value.size() - 2)));
  }
  if (value.front() == '[' && value.back() == ']') {
    Json list = Json::array();
    const std::string_view inner = value.substr(1, value.size() - 2);
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = inner.find(',', start);
      const std::string_view piece =
          strip_quotes(trim_unicode_space(inner.substr(start, comma == std::string_view::npos ? comma : comma - start)));
      if (!piece.empty()) list.push_back(std::string(piece));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    return list;
  }
  if (value == "true") return Json(true);
  if (value == "false") return Json(false);
  if (const auto number = finite_number(value)) return Json(*number);
  return Json(std::string(value));
}

bool is_iso_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

const char* property_type_of(const Json& value) {
  if (value.is_boolean()) return "checkbox";
  if (value.is_number()) return "number";
  if (value.is_array()) return "list";
  if (!value.is_string()) return "text";
  const std::string_view s = trim_unicode_space(value.get_ref<const std::string&>());
  if (is_iso_date(s)) return "date";
  if (s.starts_with("[[") && s.ends_with("]]")) return "link";
  if (s.starts_with("http://") || s.starts_with("https://")) return "url";
  return "text";
}

// The first `count` characters of valid UTF-8 `text`, line feeds turned into spaces.
std::string preview_of(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
  }
  std::string preview(text.substr(0, i));
  std::replace(preview.begin(), preview.end(), '\n', ' ');
  return preview;
}

// Each distinct value text of one property with its count, in first-seen order. The texts are
// views into the pages' values (or into the number texts).
struct ValueCounts {
  boost::unordered_flat_map<std::string_view, std::size_t> index;
  std::vector<std::pair<std::string_view, std::uint64_t>> counts;

  void add(std::string_view value, std::uint64_t count) {
    const auto [it, inserted] = index.try_emplace(value, counts.size());
    if (inserted) {
      counts.emplace_back(value, count);
    } else {
      counts[it->second].second += count;
    }
  }
};

// What a run of consecutive pages contributes to the registry: per property name, in the order
// the names were first met, the type of its first value, its usage and its value counts. Parts of
// consecutive runs merged in page order give exactly the part of their concatenation.
class RegistryPart {
 public:
  void add_page(const PageMetadata& page) {
    for (auto it = page.properties.begin(); it != page.properties.end(); ++it) {
      const Json& value = it.value();
      auto [property, first] = property_named(it.key());
      if (first) property.type = property_type_of(value);
      ++property.usage;
      if (value.is_number()) {
        property.values.add(number_texts_.emplace_back(value.dump()), 1);
      } else if (value.is_string()) {
        property.values.add(value.get_ref<const std::string&>(), 1);
      } else if (value.is_array()) {
        for (const Json& item : value) {
          if (item.is_string()) property.values.add(item.get_ref<const std::string&>(), 1);
        }
      }
    }
  }

  // Adds a later run's part. The views it holds must outlive this part.
  void merge(const RegistryPart& later) {
    for (const Property& other : later.properties_) {
      auto [property, first] = property_named(other.name);
      if (first) property.type = other.type;
      property.usage += other.usage;
      for (const auto& [text, count] : other.values.counts) property.values.add(text, count);
    }
  }

  PropertyRegistry registry() const {
    PropertyRegistry registry;
    registry.reserve(properties_.size());
    for (const Property& property : properties_) {
      PropertyRegistryEntry& entry = registry[std::string(property.name)];
      entry.property_type = property.type;
      entry.usage_count = property.usage;
      std::vector<std::pair<std::string_view, std::uint64_t>> counts = property.values.counts;
      std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
      if (counts.size() > kMaxKnownValues) counts.resize(kMaxKnownValues);
      entry.known_values.reserve(counts.size());
      for (const auto& [text, count] : counts) entry.known_values.emplace_back(text);
    }
    return registry;
  }

 private:
  struct Property {
    std::string_view name;
    const char* type = "text";
    std::uint64_t usage = 0;
    ValueCounts values;
  };

  // The property's record, and whether it was just made (its type is then still to be set).
  std::pair<Property&, bool> property_named(std::string_view name) {
    const auto [it, inserted] = index_.try_emplace(name, properties_.size());
    if (inserted) properties_.push_back(Property{name});
    return {properties_[it->second], inserted};
  }

  boost::unordered_flat_map<std::string_view, std::size_t> index_;
  std::deque<Property> properties_;    // never moves an entry, so views into it stay valid
  std::deque<std::string> number_texts_;  // the text of each number value met
};

}  // namespace

Json parse_frontmatter_to_json(std::string_view page_text) {
  Json properties = Json::object();
  const std::optional<std::string_view> header = header_text(page_text);
  if (!header) return properties;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = header->find('\n', start);
    const std::string_view raw =
        header->substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    const std::string_view line = trim_end(raw);
    if (!line.empty() && line.front() != '#') {
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        const std::string_view value = trim_unicode_space(line.substr(colon + 1));
        if (!value.empty()) properties[std::string(trim_unicode_space(line.substr(0, colon)))] = typed_value(value);
      }
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return properties;
}

Result<std::vector<PageMetadata>> get_all_pages_metadata_blocking(const std::filesystem::path& vault,
                                                                  ScanThreads threads) {
  struct stat st {};
  if (::stat(vault.c_str(), &st) != 0) return fail("Vault path does not exist");
  WalkRules rules;
  rules.keep = [](const WalkEntry& entry) {
    return !entry.is_root && entry.is_file() && entry.name().ends_with(".md") &&
           !entry.rel_path().starts_with("_meta/history/");
  };
  // Each record is made in place by the thread that reads its page, then moved once: into its
  // sorted place. Beside it, its sort key: the modification time in seconds (its text compares
  // the same way, being of fixed width), -1 without one.
  struct Made {
    PageMetadata page;
    std::int64_t modified = -1;
  };
  PerWorker<PageReader> readers(threads, vault);
  ResultsByWorker<Made> made(threads);
  std::vector<std::uint64_t> handles;
  walk_vault(
      vault, rules, threads,
      [&](const WalkEntry& entry, unsigned worker) -> std::uint64_t {
        PageReader& reader = readers[worker];
        const PageRead read = reader.read(entry, std::numeric_limits<std::uint64_t>::max(), true);
        if (read.outcome == PageReadOutcome::kFailed) return ResultsByWorker<Made>::kNone;
        const std::string_view text = reader.text();
        auto [record, handle] = made.make(worker);
        PageMetadata& page = record.page;
        page.path = lossy_text(entry.rel_path());
        page.file_name = lossy_text(entry.name());
        page.file_size = read.has_size ? read.size : 0;
        if (read.has_created) page.file_created = file_time_iso(read.created_seconds);
        if (read.has_modified) page.file_modified = file_time_iso(read.modified_seconds);
        if (!page.file_modified.empty()) record.modified = read.modified_seconds;
        page.properties = parse_frontmatter_to_json(text);
        page.body_preview = preview_of(strip_frontmatter_body(text), kPreviewCharacters);
        return handle;
      },
      &handles);

  // The listed records in walk order, then a stable sort (two raw paths may read alike once made
  // valid UTF-8).
  struct SortKey {
    std::int64_t modified;
    std::string_view path;
    PageMetadata* page;
  };
  std::vector<SortKey> listed;
  listed.reserve(handles.size());
  for (const std::uint64_t handle : handles) {
    if (handle == ResultsByWorker<Made>::kNone) continue;
    Made& record = made[handle];
    listed.push_back({record.modified, record.page.path, &record.page});
  }
  parallel_stable_sort(listed, threads, [](const SortKey& x, const SortKey& y) {
    if (x.modified != y.modified) return x.modified > y.modified;
    return x.path < y.path;
  });
  // Moved in order rather than assigned over default records, each of which would allocate.
  std::vector<PageMetadata> pages;
  reserve_in_huge_pages(pages, listed.size());
  for (const SortKey& key : listed) pages.push_back(std::move(*key.page));
  return pages;
}

PropertyRegistry build_property_registry_from_pages(std::vector<PageMetadata> pages, ScanThreads threads) {
  // One part per thread over consecutive runs of pages, merged in page order.
  const std::size_t part_count = std::min<std::size_t>(resolve_thread_count(threads), pages.size() / 64 + 1);
  std::vector<RegistryPart> parts(part_count);
  const auto run_begin = [&](std::size_t part) { return pages.size() * part / part_count; };
  parallel_for(part_count, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t part = begin; part < end; ++part) {
      for (std::size_t i = run_begin(part); i < run_begin(part + 1); ++i) parts[part].add_page(pages[i]);
    }
  });
  for (std::size_t part = 1; part < part_count; ++part) parts.front().merge(parts[part]);
  PropertyRegistry registry = parts.front().registry();
  release_in_parallel(pages, threads);
  return registry;
}

}  // namespace noteloom::vault

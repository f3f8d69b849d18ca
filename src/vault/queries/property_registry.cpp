#include "vault/queries/property_registry.h"

#include <algorithm>
#include <deque>
#include <span>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

#include "vault/queries/header_values.h"
#include "vault/queries/page_metadata.h"
#include "vault/queries/scan_names.h"
#include "vault/queries/text_arena.h"

namespace noteloom::vault {
namespace {

constexpr std::size_t kMaxKnownValues = 50;

// Each distinct value text of one property with its count, in first-seen order. The texts are
// views into the pages' values.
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
// the names were first met, the type of its first value, its usage and its value counts. Every
// view given to a part must outlive it.
class RegistryPart {
 public:
  struct Property {
    std::string_view name;
    const char* type = "text";
    std::uint64_t usage = 0;
    ValueCounts values;
  };

  // One page's property: the type of its value and the texts it counts among the known values (a
  // text value itself, a number's JSON text, a list's items; none for a boolean).
  void add(std::string_view name, const char* type, std::span<const std::string_view> values) {
    const auto [it, inserted] = index_.try_emplace(name, properties_.size());
    if (inserted) {
      Property& made = properties_.emplace_back();
      made.name = name;
      made.type = type;
    }
    Property& property = properties_[it->second];
    ++property.usage;
    for (const std::string_view value : values) property.values.add(value, 1);
  }

  // A copy of a text that would not outlive the part, kept by the part.
  std::string_view keep_text(std::string_view text) { return own_texts_.keep(text); }

  const std::deque<Property>& properties() const { return properties_; }

 private:
  boost::unordered_flat_map<std::string_view, std::size_t> index_;
  std::deque<Property> properties_;  // never moves an entry, so views into it stay valid
  TextArena own_texts_;
};

// A value with its count over all parts and where it was first met (its part, then its place in
// that part's first-seen order): the most frequent values come first, equal counts in the order
// first met.
struct CountedValue {
  std::string_view text;
  std::uint64_t count = 0;
  std::uint64_t first_met = 0;
};

bool more_frequent(const CountedValue& a, const CountedValue& b) {
  if (a.count != b.count) return a.count > b.count;
  return a.first_met < b.first_met;
}

// Keeps the kMaxKnownValues most frequent of `values`, most frequent first.
void keep_most_frequent(std::vector<CountedValue>& values) {
  const std::size_t kept = std::min(values.size(), kMaxKnownValues);
  std::partial_sort(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(kept), values.end(),
                    more_frequent);
  values.resize(kept);
}

// The registry of consecutive runs' parts, as if one part had taken every page in order. A
// property's values are counted on several threads at once when it has many, each thread taking
// the values of one slice of the hashes.
PropertyRegistry merge_parts(const std::vector<RegistryPart>& parts, ScanThreads threads) {
  struct Merged {
    std::string_view name;
    const char* type = "text";
    std::uint64_t usage = 0;
    std::vector<const ValueCounts*> values;  // per part holding the property, in part order
    std::vector<std::size_t> parts;          // which part each of `values` is
    std::size_t most_distinct = 0;           // at most this many distinct values
  };
  boost::unordered_flat_map<std::string_view, std::size_t> index;
  std::vector<Merged> merged;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    for (const RegistryPart::Property& property : parts[part].properties()) {
      const auto [it, inserted] = index.try_emplace(property.name, merged.size());
      if (inserted) {
        Merged& fresh = merged.emplace_back();
        fresh.name = property.name;
        fresh.type = property.type;
      }
      Merged& into = merged[it->second];
      into.usage += property.usage;
      into.values.push_back(&property.values);
      into.parts.push_back(part);
      into.most_distinct += property.values.counts.size();
    }
  }

  constexpr std::size_t kSlicedFrom = 4096;  // distinct values; fewer are counted on one thread
  const unsigned thread_count = resolve_thread_count(threads);
  struct Task {
    std::size_t property;
    unsigned slice;
    unsigned slices;
  };
  std::vector<Task> tasks;
  for (std::size_t m = 0; m < merged.size(); ++m) {
    const unsigned slices = merged[m].most_distinct >= kSlicedFrom ? thread_count : 1;
    for (unsigned slice = 0; slice < slices; ++slice) tasks.push_back({m, slice, slices});
  }
  std::vector<std::vector<CountedValue>> most_frequent(tasks.size());
  parallel_for(tasks.size(), threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t t = begin; t < end; ++t) {
      const Task& task = tasks[t];
      const Merged& property = merged[task.property];
      boost::unordered_flat_map<std::string_view, std::size_t> at;
      std::vector<CountedValue>& values = most_frequent[t];
      for (std::size_t k = 0; k < property.values.size(); ++k) {
        const auto& counts = property.values[k]->counts;
        for (std::size_t i = 0; i < counts.size(); ++i) {
          const auto& [text, count] = counts[i];
          if (task.slices > 1 && std::hash<std::string_view>{}(text) % task.slices != task.slice) continue;
          const auto [it, inserted] = at.try_emplace(text, values.size());
          if (inserted) {
            values.push_back({text, count, (std::uint64_t{property.parts[k]} << 32) | i});
          } else {
            values[it->second].count += count;
          }
        }
      }
      keep_most_frequent(values);
    }
  });

  PropertyRegistry registry;
  registry.reserve(merged.size());
  std::vector<CountedValue> candidates;
  for (std::size_t t = 0; t < tasks.size();) {
    const Merged& property = merged[tasks[t].property];
    candidates.clear();
    for (const std::size_t end = t + tasks[t].slices; t < end; ++t) {
      candidates.insert(candidates.end(), most_frequent[t].begin(), most_frequent[t].end());
    }
    keep_most_frequent(candidates);
    PropertyRegistryEntry& entry = registry[std::string(property.name)];
    entry.property_type = property.type;
    entry.usage_count = property.usage;
    entry.known_values.reserve(candidates.size());
    for (const CountedValue& value : candidates) entry.known_values.emplace_back(value.text);
  }
  return registry;
}

// One part per thread over consecutive runs of `count` pages, each run added by add_run(part,
// begin, end), then merged in page order.
template <typename AddRun>
PropertyRegistry registry_over(std::size_t count, ScanThreads threads, AddRun&& add_run) {
  const std::size_t part_count = std::min<std::size_t>(resolve_thread_count(threads), count / 64 + 1);
  std::vector<RegistryPart> parts(part_count);
  const auto run_begin = [&](std::size_t part) { return count * part / part_count; };
  parallel_for(part_count, threads, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t part = begin; part < end; ++part)
      add_run(parts[part], run_begin(part), run_begin(part + 1));
  });
  return merge_parts(parts, threads);
}

const char* json_property_type(const Json& value) {
  if (value.is_boolean()) return "checkbox";
  if (value.is_number()) return "number";
  if (value.is_array()) return "list";
  if (value.is_string()) return text_property_type(value.get_ref<const std::string&>());
  return "text";
}

// One page's header as the registry scan keeps it: its properties, each once (the last line of a
// key wins), in a run of its thread's property list.
struct ScannedPage {
  std::int64_t modified = -1;
  std::string_view path;
  std::uint32_t first_property = 0;
  std::uint32_t property_count = 0;
};

struct ScannedProperty {
  std::string_view name;
  const char* type = "text";
  std::uint32_t first_value = 0;  // in its thread's value list
  std::uint32_t value_count = 0;
};

// What one scan thread keeps of the pages it reads.
class HeaderStore {
 public:
  // Keeps the header of `page_text` for `page`.
  void keep_header(std::string_view page_text, ScannedPage& page) {
    page.first_property = static_cast<std::uint32_t>(properties_.size());
    for_each_header_line(page_text, [&](std::string_view key, std::string_view value) {
      ScannedProperty property = typed_property(value);
      if (ScannedProperty* earlier = find(page, key)) {
        property.name = earlier->name;
        *earlier = property;
      } else {
        property.name = texts_.keep(key);
        properties_.push_back(property);
      }
      page.property_count = static_cast<std::uint32_t>(properties_.size() - page.first_property);
    });
    by_name_.clear();
  }

  std::string_view keep_text(std::string_view text) { return texts_.keep(text); }

  template <typename Visit>
  void for_each_property(const ScannedPage& page, Visit&& visit) const {
    for (std::uint32_t i = 0; i < page.property_count; ++i) {
      const ScannedProperty& property = properties_[page.first_property + i];
      visit(property.name, property.type,
            std::span<const std::string_view>(values_.data() + property.first_value, property.value_count));
    }
  }

 private:
  // Pages have few properties, found by a plain look along them; past that many, by an index.
  static constexpr std::uint32_t kLinearLookups = 32;

  ScannedProperty typed_property(std::string_view value) {
    const HeaderValue typed = classify_header_value(value);
    ScannedProperty property;
    property.first_value = static_cast<std::uint32_t>(values_.size());
    switch (typed.kind) {
      case HeaderValueKind::kBoolean:
        property.type = "checkbox";
        break;
      case HeaderValueKind::kNumber:
        property.type = "number";
        values_.push_back(texts_.keep(number_json_text(typed.number)));
        break;
      case HeaderValueKind::kList:
        property.type = "list";
        for_each_list_item(typed.text, [&](std::string_view item) { values_.push_back(texts_.keep(item)); });
        break;
      case HeaderValueKind::kText:
        property.type = text_property_type(typed.text);
        values_.push_back(texts_.keep(typed.text));
        break;
    }
    property.value_count = static_cast<std::uint32_t>(values_.size() - property.first_value);
    return property;
  }

  ScannedProperty* find(const ScannedPage& page, std::string_view name) {
    ScannedProperty* const begin = properties_.data() + page.first_property;
    if (page.property_count <= kLinearLookups) {
      for (ScannedProperty* p = begin; p != begin + page.property_count; ++p) {
        if (p->name == name) return p;
      }
      if (page.property_count < kLinearLookups) return nullptr;
      for (std::uint32_t i = 0; i < page.property_count; ++i) by_name_.emplace(begin[i].name, i);
      by_name_.emplace(name, page.property_count);  // about to be added
      return nullptr;
    }
    const auto [it, inserted] = by_name_.try_emplace(name, page.property_count);
    return inserted ? nullptr : begin + it->second;
  }

  TextArena texts_;
  std::vector<ScannedProperty> properties_;
  std::vector<std::string_view> values_;
  boost::unordered_flat_map<std::string_view, std::uint32_t> by_name_;  // the page's names, once it has many
};

}  // namespace

PropertyRegistry build_property_registry_from_pages(const PageMetadataList& pages, ScanThreads threads) {
  return registry_over(pages.size(), threads, [&](RegistryPart& part, std::size_t begin, std::size_t end) {
    std::vector<std::string_view> values;
    for (std::size_t i = begin; i < end; ++i) {
      for (auto it = pages[i].properties.begin(); it != pages[i].properties.end(); ++it) {
        const Json& value = it.value();
        values.clear();
        if (value.is_number()) {
          values.push_back(part.keep_text(value.dump()));
        } else if (value.is_string()) {
          values.push_back(value.get_ref<const std::string&>());
        } else if (value.is_array()) {
          for (const Json& item : value) {
            if (item.is_string()) values.push_back(item.get_ref<const std::string&>());
          }
        }
        part.add(it.key(), json_property_type(value), values);
      }
    }
  });
}

Result<PropertyRegistry> build_property_registry_blocking(const std::filesystem::path& vault,
                                                          ScanThreads threads) {
  PerWorker<HeaderStore> headers(threads);
  ResultsByWorker<ScannedPage> scanned(threads);
  std::vector<std::uint64_t> handles;
  const auto walked = walk_metadata_pages(
      vault, threads,
      [&](const WalkEntry& entry, const PageRead& read, std::string_view text, unsigned worker) {
        HeaderStore& store = headers[worker];
        auto [page, handle] = scanned.make(worker);
        page.modified = metadata_sort_seconds(read);
        page.path = store.keep_text(lossy_text(entry.rel_path()));
        store.keep_header(text, page);
        return handle;
      },
      handles);
  if (!walked) return walked.failure();

  const auto listed = in_metadata_order(scanned, handles, threads, [](const ScannedPage& page) {
    return std::pair<std::int64_t, std::string_view>(page.modified, page.path);
  });
  return registry_over(listed.size(), threads, [&](RegistryPart& part, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      headers[listed[i].worker].for_each_property(
          *listed[i].result, [&](auto name, auto type, auto values) { part.add(name, type, values); });
    }
  });
}

}  // namespace noteloom::vault

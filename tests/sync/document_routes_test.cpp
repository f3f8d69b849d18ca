// The documents and archives allow-lists and the id and trash-query checks: every edge case as one
// table, then both allow-lists against a plain reference built from their route tables, over
// generated methods and paths.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <regex>
#include <set>

#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_routes {
namespace {

const std::string kId = "0123abcd-89ab-4def-8123-456789abcdef";
const std::string kMixed = "0123ABCD-89ab-4def-8123-456789ABCDEF";
const std::string kHex32 = "0123456789abcdefABCDEF0123456789";

enum class Check { kDocument, kArchive, kExportId, kRevisionId };

struct Case {
  Check check;
  std::string method;  // unused by the id checks
  std::string text;
  bool accepted;
};

bool run(const Case& c) {
  switch (c.check) {
    case Check::kDocument:
      return valid_document_request(c.method, c.text);
    case Check::kArchive:
      return valid_archive_request(c.method, c.text);
    case Check::kExportId:
      return valid_export_id(c.text);
    case Check::kRevisionId:
      return valid_revision_id(c.text);
  }
  return false;
}

TEST(DocumentRoutes, EdgeCases) {
  using enum Check;
  const std::string d = "/" + kId;
  const std::vector<Case> cases = {
      // Ids.
      {kExportId, "", kMixed, true},
      {kExportId, "", "0123ABC-D89ab-4def-8123-456789ABCDEF", false},  // a hyphen moved
      {kExportId, "", kMixed.substr(0, 35), false},
      {kExportId, "", kMixed + "0", false},
      {kExportId, "", "0123abcd-89ab-4def-8123-456789abcdeg", false},
      {kExportId, "", "", false},
      {kRevisionId, "", kHex32, true},
      {kRevisionId, "", kMixed, true},
      {kRevisionId, "", kHex32.substr(0, 31), false},
      {kRevisionId, "", kHex32 + "a", false},
      // A bare document id.
      {kDocument, "GET", "/" + kMixed, true},
      {kDocument, "PUT", d, true},
      {kDocument, "GET", "/0123ABC-D89ab-4def-8123-456789ABCDEF", false},
      {kDocument, "GET", "/" + kMixed.substr(0, 35), false},
      {kDocument, "GET", "/" + kMixed + "0", false},
      {kDocument, "GET", d + "/", false},
      {kDocument, "GET", d + "?", false},
      {kDocument, "POST", d, false},
      {kDocument, "DELETE", d, false},
      {kDocument, "get", d, false},
      // Exports and the fixed collections.
      {kDocument, "POST", "/exports", true},
      {kDocument, "POST", "/exports/preview", true},
      {kDocument, "POST", "/resolve", true},
      {kDocument, "GET", "/exports", false},
      {kDocument, "POST", "/exports/", false},
      {kDocument, "POST", "/resolve?x=1", false},
      {kDocument, "GET", "/exports/" + kId, true},
      {kDocument, "GET", "/exports/" + kId + "?x=1", false},
      {kDocument, "GET", "/exports/" + kId + "?", false},
      {kDocument, "POST", "/exports/" + kId + "/cancel", true},
      {kDocument, "POST", "/exports/" + kId + "/cancel?x", false},
      {kDocument, "GET", "/exports/" + kId + "/cancel", false},
      {kDocument, "POST", "/exports/" + kId, false},
      // The trash listing and its query.
      {kDocument, "GET", "/trash", true},
      {kDocument, "GET", "/trash?limit=25&cursor=abc", true},
      {kDocument, "GET", "/trash?", false},
      {kDocument, "GET", "/trash?limit=0", false},
      {kDocument, "GET", "/trash?limit=101", false},
      {kDocument, "GET", "/trash?limit=100", true},
      {kDocument, "GET", "/trash?limit=+", false},
      {kDocument, "GET", "/trash?limit=-5", false},
      {kDocument, "GET", "/trash?limit=", false},
      {kDocument, "GET", "/trash?limit=4294967297", false},  // overflows 32 bits
      {kDocument, "GET", "/trash?limit=+5", true},
      {kDocument, "GET", "/trash?limit=007", true},
      {kDocument, "GET", "/trash?limit=5&limit=6", false},
      {kDocument, "GET", "/trash?cursor=a&cursor=a", false},
      {kDocument, "GET", "/trash?sort=new", false},
      {kDocument, "GET", "/trash?limit", false},
      {kDocument, "GET", "/trash?limit=5&", false},
      {kDocument, "GET", "/trash?&limit=5", false},
      {kDocument, "GET", "/trash?cursor=a/b", false},
      {kDocument, "GET", "/trash?cursor=a%zz", false},
      {kDocument, "GET", "/trash?cursor=a%4", false},
      {kDocument, "GET", "/trash?cursor=a%2fB%2F+-._", true},
      {kDocument, "GET", "/trash?cursor=", false},
      {kDocument, "GET", "/trash?cursor=" + std::string(6000, 'c'), true},
      {kDocument, "GET", "/trash?cursor=" + std::string(6001, 'c'), false},
      {kDocument, "GET", "/trash?cursor=" + std::string(5997, 'c') + "%41", true},  // the escape counts 3
      {kDocument, "GET", "/trash/", false},
      {kDocument, "POST", "/trash", false},
      // Revisions.
      {kDocument, "GET", d + "/revisions", true},
      {kDocument, "GET", d + "/revisions?before=1", true},
      {kDocument, "GET", d + "/revisions?before=123456789012", true},
      {kDocument, "GET", d + "/revisions?before=1234567890123", false},
      {kDocument, "GET", d + "/revisions?before=", false},
      {kDocument, "GET", d + "/revisions?before=1a", false},
      {kDocument, "GET", d + "/revisions?after=1", false},
      {kDocument, "POST", d + "/revisions?before=1", false},
      {kDocument, "GET", d + "/revisions/" + kHex32, true},
      {kDocument, "GET", d + "/revisions/" + kHex32.substr(0, 31), false},
      {kDocument, "GET", d + "/revisions/" + kHex32 + "a", false},
      {kDocument, "GET", d + "/revisions/" + kMixed, true},
      // The other per-document routes.
      {kDocument, "POST", d + "/copy", true},
      {kDocument, "POST", d + "/move", true},
      {kDocument, "POST", d + "/trash", true},
      {kDocument, "POST", d + "/restore", true},
      {kDocument, "POST", d + "/comments", true},
      {kDocument, "POST", d + "/suggestions", true},
      {kDocument, "GET", d + "/copy", false},
      {kDocument, "POST", d + "/copy?x=1", false},
      {kDocument, "POST", d + "//copy", false},
      {kDocument, "POST", d + "/copy/", false},
      {kDocument, "GET", d + "/grants", true},
      {kDocument, "POST", d + "/grants", true},
      {kDocument, "PUT", d + "/grants", false},
      {kDocument, "GET", d + "/annotations", true},
      {kDocument, "PUT", d + "/grants/" + kId, true},
      {kDocument, "DELETE", d + "/grants/" + kId, true},
      {kDocument, "GET", d + "/grants/" + kId, false},
      {kDocument, "PUT", d + "/comments/" + kId, true},
      {kDocument, "DELETE", d + "/comments/" + kId, false},
      {kDocument, "POST", d + "/suggestions/" + kId + "/review", true},
      {kDocument, "POST", d + "/suggestions/" + kId + "/review/x", false},
      {kDocument, "POST", d + "/suggestions/" + kHex32 + "/review", false},
      {kDocument, "POST", "/" + kHex32 + "/copy", false},
      {kDocument, "POST", "copy", false},
      {kDocument, "GET", "", false},
      // Archives.
      {kArchive, "GET", "/limits", true},
      {kArchive, "POST", "/restores", true},
      {kArchive, "POST", "/exports", true},
      {kArchive, "GET", "/" + kMixed, true},
      {kArchive, "POST", d + "/upload-ticket", true},
      {kArchive, "POST", d + "/uploaded", true},
      {kArchive, "POST", d + "/restore", true},
      {kArchive, "POST", d + "/cancel", true},
      {kArchive, "POST", d + "/retry", true},
      {kArchive, "POST", d + "/download", true},
      {kArchive, "GET", "/limits/", false},
      {kArchive, "GET", "/limits?x=1", false},
      {kArchive, "POST", "/limits", false},
      {kArchive, "GET", d + "/download", false},
      {kArchive, "POST", d, false},
      {kArchive, "POST", d + "/delete", false},
      {kArchive, "POST", d + "/download/", false},
      {kArchive, "POST", d + "/download?x", false},
      {kArchive, "GET", d + "?", false},
      {kArchive, "DELETE", d, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c), c.accepted) << c.method << " " << c.text.substr(0, 120);
  }
}

// ---- The reference, written from the two route tables ----

const std::string kU = "[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}";
const std::string kR = "(?:" + kU + "|[0-9a-fA-F]{32})";

struct Row {
  std::set<std::string> methods;
  std::regex path;  // the whole path, query included
};

std::vector<Row> rows(const std::vector<std::pair<std::set<std::string>, std::string>>& table) {
  std::vector<Row> out;
  for (const auto& [methods, pattern] : table) out.push_back({methods, std::regex(pattern)});
  return out;
}

const std::vector<Row>& document_rows() {
  static const auto table = rows({
      {{"GET", "PUT"}, "/" + kU},
      {{"POST"}, "/exports"},
      {{"POST"}, "/exports/preview"},
      {{"POST"}, "/resolve"},
      {{"GET"}, "/exports/" + kU},
      {{"POST"}, "/exports/" + kU + "/cancel"},
      {{"POST"}, "/" + kU + "/copy"},
      {{"POST"}, "/" + kU + "/move"},
      {{"POST"}, "/" + kU + "/trash"},
      {{"POST"}, "/" + kU + "/restore"},
      {{"POST"}, "/" + kU + "/comments"},
      {{"POST"}, "/" + kU + "/suggestions"},
      {{"GET", "POST"}, "/" + kU + "/grants"},
      {{"GET"}, "/" + kU + "/revisions(\\?before=[0-9]{1,12})?"},
      {{"GET"}, "/" + kU + "/annotations"},
      {{"PUT", "DELETE"}, "/" + kU + "/grants/" + kU},
      {{"PUT"}, "/" + kU + "/comments/" + kU},
      {{"GET"}, "/" + kU + "/revisions/" + kR},
      {{"POST"}, "/" + kU + "/suggestions/" + kU + "/review"},
  });
  return table;
}

const std::vector<Row>& archive_rows() {
  static const auto table = rows({
      {{"GET"}, "/limits"},
      {{"POST"}, "/restores"},
      {{"POST"}, "/exports"},
      {{"GET"}, "/" + kU},
      {{"POST"}, "/" + kU + "/(uploaded|restore|cancel|retry|upload-ticket|download)"},
  });
  return table;
}

bool reference_limit(std::string value) {
  static const std::regex kNumber("\\+?[0-9]+");
  if (!std::regex_match(value, kNumber)) return false;
  if (value.front() == '+') value.erase(0, 1);
  value.erase(
      0, value.find_first_not_of('0') == std::string::npos ? value.size() : value.find_first_not_of('0'));
  return !value.empty() && value.size() <= 3 && std::stoi(value) <= 100;
}

bool reference_trash_query(const std::string& query) {
  if (query.empty()) return false;
  std::set<std::string> keys;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = pair.substr(0, equals);
    const std::string value = pair.substr(equals + 1);
    if (!keys.insert(key).second) return false;
    static const std::regex kCursor("([A-Za-z0-9+._-]|%[0-9A-Fa-f]{2})+");
    if (key == "cursor") {
      if (value.size() > 6000 || !std::regex_match(value, kCursor)) return false;
    } else if (key != "limit" || !reference_limit(value)) {
      return false;
    }
    if (end == query.size()) return true;
    start = end + 1;
  }
}

bool reference(const std::vector<Row>& table, const std::string& method, const std::string& path) {
  for (const auto& row : table) {
    if (row.methods.contains(method) && std::regex_match(path, row.path)) return true;
  }
  return false;
}

bool reference_document(const std::string& method, const std::string& path) {
  if (method == "GET" && path == "/trash") return true;
  if (method == "GET" && path.starts_with("/trash?")) return reference_trash_query(path.substr(7));
  return reference(document_rows(), method, path);
}

bool reference_archive(const std::string& method, const std::string& path) {
  return reference(archive_rows(), method, path);
}

// ---- Generated requests ----

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

  std::string hex(std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdefABCDEF";
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += kDigits[below(22)];
    return out;
  }
  std::string uuid() { return hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12); }

  // Mostly one of the methods the route was made for, else any of the usual wrong ones.
  std::string method(const std::vector<std::string>& intended) {
    static const std::vector<std::string> kMethods = {"GET",  "PUT", "POST", "DELETE", "PATCH",
                                                      "HEAD", "get", "Post", "GET ",   ""};
    return chance(70) ? pick(intended) : pick(kMethods);
  }

  std::string trash_query() {
    static const std::vector<std::string> kPairs = {
        "limit=25",   "limit=0",   "limit=100", "limit=101", "limit=+5",  "limit=007",
        "limit=+",    "limit=-1",  "limit=",    "limit",     "cursor=ab", "cursor=a%2Fb",
        "cursor=a/b", "cursor=%4", "cursor=",   "cursor=x",  "sort=new",  "",
    };
    std::string out = pick(kPairs);
    while (chance(40)) out += "&" + pick(kPairs);
    return out;
  }

  // A path a template of `table` fills in: {u} a UUID, {r} a revision id, {t} a trash query.
  std::string fill(std::string path) {
    for (std::size_t at; (at = path.find('{')) != std::string::npos;) {
      const char kind = path[at + 1];
      const std::string value = kind == 'u'   ? uuid()
                                : kind == 'r' ? (chance(50) ? uuid() : hex(32))
                                              : trash_query();
      path.replace(at, 3, value);
    }
    return path;
  }

  // `path` changed in one of the ways a real path goes wrong.
  std::string mutate(std::string path) {
    static const std::vector<std::string> kQueries = {
        "?", "?before=12", "?before=", "?x=1", "?limit=5", "?cursor=ab%2F", "?before=0123456789012"};
    static const std::string kReplacements = "/-?&=%.gG0aF+ \x80";
    const std::size_t at = path.empty() ? 0 : below(path.size());
    switch (below(9)) {
      case 0:  // letter case
        if (!path.empty())
          path[at] = static_cast<char>(std::isupper(static_cast<unsigned char>(path[at]))
                                           ? std::tolower(static_cast<unsigned char>(path[at]))
                                           : std::toupper(static_cast<unsigned char>(path[at])));
        break;
      case 1:  // another byte
        if (!path.empty()) path[at] = kReplacements[below(kReplacements.size())];
        break;
      case 2:  // a byte dropped
        if (!path.empty()) path.erase(at, 1);
        break;
      case 3:  // a byte doubled
        if (!path.empty()) path.insert(at, 1, path[at]);
        break;
      case 4:  // a doubled slash
        path.insert(path.find('/', at) == std::string::npos ? path.size() : path.find('/', at), "/");
        break;
      case 5:  // a trailing slash
        path += "/";
        break;
      case 6:
        path += pick(kQueries);
        break;
      case 7:  // a byte written as a percent escape
        if (!path.empty()) {
          static constexpr char kHex[] = "0123456789ABCDEF";
          const auto c = static_cast<unsigned char>(path[at]);
          path.replace(at, 1, std::string{'%', kHex[c >> 4], kHex[c & 15]});
        }
        break;
      default:  // a UUID that is one digit short
        if (const auto dash = path.find('-'); dash != std::string::npos && dash > 0) path.erase(dash - 1, 1);
        break;
    }
    return path;
  }

 private:
  std::mt19937 random_;
};

struct Sweep {
  std::size_t accepted = 0;
  std::size_t refused = 0;
};

// A route template and the methods it was made for.
struct Template {
  std::vector<std::string> methods;
  std::string path;
};

template <typename Checked, typename Reference>
Sweep sweep(const std::vector<Template>& templates, Checked checked, Reference reference_check) {
  Generator generate(9105);
  Sweep out;
  for (int i = 0; i < 10'000; ++i) {
    const Template& route = generate.pick(templates);
    const std::string method = generate.method(route.methods);
    std::string path = generate.fill(route.path);
    for (std::size_t n = generate.below(4); n > 0; --n) path = generate.mutate(std::move(path));
    const bool expected = reference_check(method, path);
    EXPECT_EQ(checked(method, path), expected) << "'" << method << "' " << path;
    ++(expected ? out.accepted : out.refused);
  }
  return out;
}

TEST(DocumentRoutes, DocumentsAllowListAgreesWithItsTable) {
  const std::vector<Template> templates = {
      {{"GET", "PUT"}, "/{u}"},
      {{"POST"}, "/exports"},
      {{"POST"}, "/exports/preview"},
      {{"POST"}, "/resolve"},
      {{"GET"}, "/exports/{u}"},
      {{"POST"}, "/exports/{u}/cancel"},
      {{"GET"}, "/trash"},
      {{"GET"}, "/trash?{t}"},
      {{"POST"}, "/{u}/copy"},
      {{"POST"}, "/{u}/move"},
      {{"POST"}, "/{u}/trash"},
      {{"POST"}, "/{u}/restore"},
      {{"POST"}, "/{u}/comments"},
      {{"POST"}, "/{u}/suggestions"},
      {{"GET", "POST"}, "/{u}/grants"},
      {{"GET"}, "/{u}/revisions"},
      {{"GET"}, "/{u}/revisions?before=42"},
      {{"GET"}, "/{u}/annotations"},
      {{"PUT", "DELETE"}, "/{u}/grants/{u}"},
      {{"PUT"}, "/{u}/comments/{u}"},
      {{"GET"}, "/{u}/revisions/{r}"},
      {{"POST"}, "/{u}/suggestions/{u}/review"},
  };
  const Sweep seen = sweep(templates, valid_document_request, reference_document);
  // The generator reaches both answers often enough for the comparison to mean something.
  EXPECT_GT(seen.accepted, 1000u);
  EXPECT_GT(seen.refused, 1000u);
}

TEST(DocumentRoutes, ArchivesAllowListAgreesWithItsTable) {
  const std::vector<Template> templates = {
      {{"GET"}, "/limits"},        {{"POST"}, "/restores"},     {{"POST"}, "/exports"},
      {{"GET"}, "/{u}"},           {{"POST"}, "/{u}/uploaded"}, {{"POST"}, "/{u}/restore"},
      {{"POST"}, "/{u}/cancel"},   {{"POST"}, "/{u}/retry"},    {{"POST"}, "/{u}/upload-ticket"},
      {{"POST"}, "/{u}/download"},
  };
  const Sweep seen = sweep(templates, valid_archive_request, reference_archive);
  EXPECT_GT(seen.accepted, 1000u);
  EXPECT_GT(seen.refused, 1000u);
}

}  // namespace
}  // namespace noteloom::sync::document_routes

// Checks that a linked vault came out of faults or kills whole and in step with the fake cloud,
// shared by the fault and crash drivers. Each check returns breach sentences, one per problem
// found; an empty list means the check holds. Run them once passes without faults have settled.
//
//   convergence::History history;
//   history.produced["notes/a.md"].insert(text);  // every version any writer made, local or cloud
//   history.last_local["notes/a.md"] = text;      // the last bytes written in the vault itself
//   auto breaches = convergence::check_all(vault, cloud, kEmail, token, history);
//   EXPECT_TRUE(breaches.empty()) << convergence::joined(breaches);
//
// The vault is read as the scan reads it: files in the sync scope, and conflict copies, whose
// names ("{stem}.conflict-{tag}-{number}[-{duplicate}].{ext}") lead back to their page. Pages the
// journal keeps are the documents service's to sync, so the vault-to-cloud agreement leaves them
// to the journal check, and a local text reaches the cloud also as one of their document's
// revisions.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "lib/json.h"
#include "lib/sha256_hex.h"
#include "support/file_text.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/engine/sync_scope.h"
#include "sync/sqlite/sqlite_connection.h"

namespace noteloom::testing::convergence {

namespace fs = std::filesystem;

// What the writers of a run did, gathered by the driver as it goes.
struct History {
  std::map<std::string, std::set<std::string>> produced;  // path -> every version any writer made
  std::map<std::string, std::string> last_local;          // path -> the last bytes written locally
};

// The vault as the checks see it.
struct VaultFiles {
  std::map<std::string, std::string> synced;  // path -> bytes, the files the scan takes
  std::map<std::string, std::string> copies;  // conflict copy path -> bytes
};

inline std::string joined(const std::vector<std::string>& breaches) {
  std::string out;
  for (const auto& breach : breaches) out += breach + "\n";
  return out;
}

// The page paths a conflict copy may have been made of: "{stem}.{ext}", and "{stem}" for a page
// whose name had no "." (the copy then took the extension "md"). None when `path` is no copy.
inline std::vector<std::string> copy_origins(std::string_view path) {
  const auto marker = path.rfind(".conflict-");
  if (marker == std::string_view::npos) return {};
  const std::string stem(path.substr(0, marker));
  const auto dot = path.rfind('.');
  if (dot <= marker) return {};
  return {stem + std::string(path.substr(dot)), stem};
}

// Regular files below `vault` (symbolic links are not followed), outside ".noteloom" and the
// other excluded folders, as vault-relative "/" paths.
inline VaultFiles read_vault(const fs::path& vault) {
  VaultFiles files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(vault, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (sync::is_excluded_name(name)) {
      if (it->is_directory(ec)) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::string path = fs::relative(it->path(), vault, ec).generic_string();
    if (sync::in_sync_scope(path)) {
      files.synced[path] = read_text(it->path());
    } else if (!copy_origins(path).empty()) {
      files.copies[path] = read_text(it->path());
    }
  }
  return files;
}

// The journal's records, or none when the vault has no journal (the check never creates one).
inline std::optional<std::vector<sync::document_bundles::DocumentBundle>> journal_records(
    const fs::path& vault, std::vector<std::string>& breaches) {
  if (!fs::exists(vault / ".noteloom" / "document-bundles.db")) return std::nullopt;
  auto records = sync::document_bundles::list(vault);
  if (!records) {
    breaches.push_back("The journal's records could not be read: " + records.error().display_text());
    return std::nullopt;
  }
  return std::move(*records);
}

// (a) Nothing torn: every page and every conflict copy holds, byte for byte, a version some
// writer produced of that page.
inline std::vector<std::string> check_whole(const VaultFiles& files, const History& history) {
  std::vector<std::string> breaches;
  const auto produced = [&](const std::string& path, const std::string& bytes) {
    const auto found = history.produced.find(path);
    return found != history.produced.end() && found->second.contains(bytes);
  };
  for (const auto& [path, bytes] : files.synced) {
    if (!produced(path, bytes))
      breaches.push_back(path + " holds " + std::to_string(bytes.size()) +
                         " bytes that no writer produced for it (torn or foreign).");
  }
  for (const auto& [copy, bytes] : files.copies) {
    bool found = false;
    for (const auto& origin : copy_origins(copy)) found = found || produced(origin, bytes);
    if (!found)
      breaches.push_back("The conflict copy " + copy + " holds " + std::to_string(bytes.size()) +
                         " bytes that no writer produced for its page.");
  }
  return breaches;
}

// Every entry of the account's change feed, oldest first, read with `token` (a device of the
// account) straight from the fake's state, so the reads are not recorded.
inline std::vector<Json> feed_events(FakeCloud& cloud, const std::string& token,
                                     std::vector<std::string>& breaches) {
  std::vector<Json> events;
  std::int64_t since = 0;
  for (;;) {
    FakeRequest request;
    request.method = "GET";
    request.path = "/vault/changes";
    request.query = "since=" + std::to_string(since) + "&limit=500";
    request.target = request.path + "?" + request.query;
    request.headers = {{"authorization", "Bearer " + token}};
    const FakeResponse response = cloud.stateful(request);
    const Json page = Json::parse(response.body, nullptr, false);
    if (response.status != 200 || !page.is_object() || !page.contains("events")) {
      breaches.push_back("The fake's change feed could not be read (status " +
                         std::to_string(response.status) + ").");
      return events;
    }
    for (const auto& event : page["events"]) events.push_back(event);
    const auto next = page.value("next_cursor", since);
    if (!page.value("has_more", false) || next <= since) break;
    since = next;
  }
  return events;
}

// The hash of a feed entry that wrote, or none.
inline std::optional<std::string> written_hash(const Json& event) {
  if (event.value("op", "") != "write" || !event.contains("content_hash") ||
      !event["content_hash"].is_string())
    return std::nullopt;
  return event["content_hash"].get<std::string>();
}

// The (path, SHA-256) pairs the cloud accepted: every write in the change feed, and every revision
// of the documents the journal records name.
inline std::set<std::pair<std::string, std::string>> cloud_accepted(
    FakeCloud& cloud, const std::vector<Json>& feed,
    const std::optional<std::vector<sync::document_bundles::DocumentBundle>>& journal) {
  std::set<std::pair<std::string, std::string>> accepted;
  for (const auto& event : feed) {
    if (auto hash = written_hash(event)) accepted.emplace(event.value("path", ""), std::move(*hash));
  }
  if (journal) {
    for (const auto& record : *journal) {
      if (record.document_id.empty()) continue;
      try {
        for (const auto& revision : cloud.documents().revisions(record.document_id))
          accepted.emplace(record.path, revision.value("contentHash", std::string()));
      } catch (const std::invalid_argument&) {
        // A document the service never created: nothing of this page reached it that way.
      }
    }
  }
  return accepted;
}

// Whether the journal keeps `text` for `path` as a staged save or one in flight.
inline bool journal_keeps(const std::optional<std::vector<sync::document_bundles::DocumentBundle>>& journal,
                          const std::string& path, const std::string& text) {
  if (!journal) return false;
  for (const auto& record : *journal) {
    if (record.path != path) continue;
    if (record.pending && record.pending->content == text) return true;
    if (record.inflight && record.inflight->request.value("content", Json()) == Json(text)) return true;
  }
  return false;
}

// (b) Nothing lost: the last text written locally to each path reached the cloud (`accepted`),
// is in the vault as the page or as a conflict copy of it, or is a save the journal keeps.
inline std::vector<std::string> check_kept(
    const VaultFiles& files, const History& history,
    const std::set<std::pair<std::string, std::string>>& accepted,
    const std::optional<std::vector<sync::document_bundles::DocumentBundle>>& journal) {
  std::vector<std::string> breaches;
  for (const auto& [path, text] : history.last_local) {
    if (accepted.contains({path, sha256_hex(text)}) || journal_keeps(journal, path, text)) continue;
    if (auto page = files.synced.find(path); page != files.synced.end() && page->second == text) continue;
    bool copied = false;
    for (const auto& [copy, bytes] : files.copies) {
      if (bytes != text) continue;
      for (const auto& origin : copy_origins(copy)) copied = copied || origin == path;
    }
    if (!copied)
      breaches.push_back("The last local text of " + path + " (" + std::to_string(text.size()) +
                         " bytes) never reached the cloud and is neither the page nor a conflict copy.");
  }
  return breaches;
}

// (c) In step: every synced path the journal does not keep has the same bytes locally and in the
// cloud, and nothing exists on one side only. Pages are compared with the cloud's pages; an
// attachment with the last feed entry of its path, since the fake keeps no uploaded bytes and
// its file list does not follow uploads.
inline std::vector<std::string> check_in_step(
    const VaultFiles& files, const Json& cloud_vault, const std::vector<Json>& feed,
    const std::optional<std::vector<sync::document_bundles::DocumentBundle>>& journal) {
  std::set<std::string> journalled;
  if (journal) {
    for (const auto& record : *journal) journalled.insert(record.path);
  }
  std::map<std::string, std::string> cloud_hashes;
  if (cloud_vault.contains("pages")) {
    for (const auto& [path, item] : cloud_vault["pages"].items())
      cloud_hashes[path] = item.value("content_hash", std::string());
  }
  for (const auto& event : feed) {
    const std::string path = event.value("path", "");
    if (sync::is_markdown_path(path)) continue;
    if (auto hash = written_hash(event)) {
      cloud_hashes[path] = std::move(*hash);
    } else if (event.value("op", "") == "delete") {
      cloud_hashes.erase(path);
    }
  }
  std::vector<std::string> breaches;
  for (const auto& [path, bytes] : files.synced) {
    if (journalled.contains(path)) continue;
    const auto cloud = cloud_hashes.find(path);
    if (cloud == cloud_hashes.end()) {
      breaches.push_back(path + " is in the vault but not in the cloud.");
    } else if (cloud->second != sha256_hex(bytes)) {
      breaches.push_back(path + " differs between the vault and the cloud (" +
                         sha256_hex(bytes).substr(0, 12) + " here, " + cloud->second.substr(0, 12) +
                         " there).");
    }
  }
  for (const auto& [path, hash] : cloud_hashes) {
    if (!journalled.contains(path) && !files.synced.contains(path))
      breaches.push_back(path + " is in the cloud but not in the vault.");
  }
  return breaches;
}

// (d) Every journal record's diskHash is the hash of its page's bytes, unless the record is in
// "conflict" (its text kept in the journal). A record whose document left the path ("trashed",
// "moved") may have no page; when a page is there, it must match too.
inline std::vector<std::string> check_journal(
    const fs::path& vault,
    const std::optional<std::vector<sync::document_bundles::DocumentBundle>>& journal) {
  std::vector<std::string> breaches;
  if (!journal) return breaches;
  for (const auto& record : *journal) {
    if (record.status == "conflict") continue;
    std::error_code ec;
    const fs::path page = vault / record.path;
    if (!fs::is_regular_file(fs::symlink_status(page, ec))) {
      if (record.status != "trashed" && record.status != "moved")
        breaches.push_back("The journal record of " + record.path + " (\"" + record.status +
                           "\") has no page file.");
      continue;
    }
    if (sha256_hex(read_text(page)) != record.disk_hash)
      breaches.push_back("The journal record of " + record.path + " (\"" + record.status +
                         "\") has a diskHash that does not match the page's bytes.");
  }
  return breaches;
}

// (e) Both databases of the vault that exist pass SQLite's integrity check.
inline std::vector<std::string> check_databases(const fs::path& vault) {
  std::vector<std::string> breaches;
  for (const char* name : {"sync.db", "document-bundles.db"}) {
    const fs::path file = vault / ".noteloom" / name;
    if (!fs::exists(file)) continue;
    auto db = sync::sqlite::Connection::open(file, 5000);
    if (!db) {
      breaches.push_back(std::string(name) + " could not be opened: " + db.error().display_text());
      continue;
    }
    auto stmt = db->prepare("PRAGMA integrity_check");
    if (!stmt) {
      breaches.push_back(std::string(name) + " could not be checked: " + stmt.error().display_text());
      continue;
    }
    std::vector<std::string> answer;
    for (auto row = stmt->step(); row && *row; row = stmt->step()) answer.push_back(stmt->column_text(0));
    if (answer != std::vector<std::string>{"ok"}) {
      std::string text;
      for (const auto& line : answer) text += (text.empty() ? "" : "; ") + line;
      breaches.push_back(std::string(name) + " fails its integrity check: " + text);
    }
  }
  return breaches;
}

// Every check above, in order (a) to (e). `token` is a device token of the account `email`.
inline std::vector<std::string> check_all(const fs::path& vault, FakeCloud& cloud, std::string_view email,
                                          const std::string& token, const History& history) {
  std::vector<std::string> breaches;
  const VaultFiles files = read_vault(vault);
  const auto journal = journal_records(vault, breaches);
  const auto add = [&](std::vector<std::string> more) {
    breaches.insert(breaches.end(), std::make_move_iterator(more.begin()),
                    std::make_move_iterator(more.end()));
  };
  add(check_whole(files, history));
  const auto feed = feed_events(cloud, token, breaches);
  add(check_kept(files, history, cloud_accepted(cloud, feed, journal), journal));
  add(check_in_step(files, cloud.vault(email), feed, journal));
  add(check_journal(vault, journal));
  add(check_databases(vault));
  return breaches;
}

}  // namespace noteloom::testing::convergence

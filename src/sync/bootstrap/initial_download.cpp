// First download of a cloud vault into a local folder; see initial_download.h.
#include "sync/bootstrap/initial_download.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "lib/sha256_hex.h"
#include "sync/bootstrap/page_placement.h"
#include "sync/credentials/credential_store.h"

namespace noteloom::sync::bootstrap {
namespace fs = std::filesystem;

Json InitialDownloadReport::to_json() const {
  return Json{{"pages_downloaded", pages_downloaded}, {"errors", errors}, {"cursor", cursor}};
}

namespace {

std::string entry(const std::string& path, const std::string& text) { return path + ": " + text; }

std::int64_t mtime_millis(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

class Download {
 public:
  Download(const fs::path& root, const ApiClient& client, SyncState& state)
      : root_(root), client_(client), state_(state) {}

  SyncResult<InitialDownloadReport> run() {
    for (;;) {
      const std::int64_t since = read_to_;
      auto feed = client_.pull_changes(since, kFeedPageSize, std::nullopt);
      if (!feed) return feed.failure();
      report_.cursor = feed->head;
      for (const auto& event : feed->events) {
        if (event.seq <= since) continue;  // taken from an earlier page already
        read_to_ = std::max(read_to_, event.seq);
        bool handled = true;
        if (event.op == "write") {
          auto applied = apply_write(event);
          if (!applied) return applied.failure();
          handled = *applied;
        }
        if (!handled) holding_ = true;
        if (!holding_) cursor_ = std::max(cursor_, event.seq);
      }
      // A page that brought nothing new would come back unchanged on the next pull.
      if (!feed->has_more || read_to_ == since) break;
    }
    if (auto stored = state_.set_cursor(cursor_); !stored) return stored.failure();
    (void)client_.ack_cursor(cursor_);
    return std::move(report_);
  }

 private:
  // Whether the event counts as handled; a failure ends the whole download.
  SyncResult<bool> apply_write(const VaultEvent& event) {
    const std::string& path = event.path;
    const auto refuse = [&] {
      report_.errors.push_back(entry(path, SyncError::invalid_path(path).display_text()));
      return true;
    };
    if (!download_path_allowed(root_, path)) return refuse();
    auto page = client_.read_page(path);
    if (!page) {
      report_.errors.push_back(entry(path, page.error().display_text()));
      return true;
    }
    if (!*page) return true;
    const std::string& content = (*page)->page.content;

    auto placed = place_page(root_, path, content, written_.contains(path));
    if (!placed) return placed.failure();
    switch (placed->outcome) {
      case PagePlacement::Outcome::kRefused:
        return refuse();
      case PagePlacement::Outcome::kNotWritten:
        report_.errors.push_back(entry(path, placed->failure));
        return false;
      case PagePlacement::Outcome::kInPlace:
        break;
    }
    written_.insert(path);

    const std::string hash = sha256_hex(content);
    FileRecord record{path, hash, hash, event.seq, mtime_millis(placed->file)};
    if (auto upserted = state_.upsert(record); !upserted) return upserted.failure();
    ++report_.pages_downloaded;
    return true;
  }

  const fs::path& root_;
  const ApiClient& client_;
  SyncState& state_;
  std::int64_t read_to_ = 0;  // the highest position read from the feed; the next pull starts there
  // The position stored and acknowledged: the highest one before the first event not handled, so
  // that a page not written comes again with the sync engine's next pass.
  std::int64_t cursor_ = 0;
  bool holding_ = false;  // an event was not handled: the cursor stays where it is
  InitialDownloadReport report_;
  std::set<std::string> written_;  // paths this run wrote or recorded; later events may replace them
};

}  // namespace

SyncResult<InitialDownloadReport> download_vault(const fs::path& vault_root, const ApiClient& client,
                                                 SyncState& state) {
  return Download(vault_root, client, state).run();
}

SyncResult<InitialDownloadReport> initial_download(const fs::path& vault_path) {
  std::error_code ec;
  fs::create_directories(vault_path, ec);
  if (ec) return fail(SyncError::io(ec));
  auto stored = keychain::load_connection();
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::not_connected());
  auto& [token, connection] = **stored;
  auto client = ApiClient::create(connection.api_base_url, token);
  if (!client) return client.failure();
  auto state = SyncState::open(vault_path);
  if (!state) return state.failure();
  return download_vault(vault_path, *client, **state);
}

}  // namespace noteloom::sync::bootstrap

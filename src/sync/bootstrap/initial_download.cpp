// First download of a cloud vault into a local folder; see initial_download.h.
#include "sync/bootstrap/initial_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <system_error>
#include <utility>

#include "platform/file_ops.h"
#include "sync/credentials/credential_store.h"
#include "sync/state/sha256_hex.h"

namespace noteloom::sync::bootstrap {
namespace fs = std::filesystem;

Json InitialDownloadReport::to_json() const {
  return Json{{"pages_downloaded", pages_downloaded}, {"errors", errors}, {"cursor", cursor}};
}

namespace {

// Feed paths the download refuses to write: empty, absolute, with "..", with a NUL byte, or
// inside the vault's own ".noteloom" folder (the sync state lives there).
bool refused_path(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.find("..") != std::string::npos) return true;
  if (path.find('\0') != std::string::npos) return true;
  return path == ".noteloom" || path.starts_with(".noteloom/");
}

std::string entry(const std::string& path, const std::string& text) { return path + ": " + text; }

// Whether any existing component of `relative` below `root` is a symbolic link (the last one
// included). Components that do not exist yet end the check: nothing below them exists either.
bool passes_through_symlink(const fs::path& root, const fs::path& relative) {
  fs::path current = root;
  for (const auto& part : relative) {
    current /= part;
    std::error_code ec;
    auto status = fs::symlink_status(current, ec);
    if (ec || status.type() == fs::file_type::not_found) return false;
    if (status.type() == fs::file_type::symlink) return true;
  }
  return false;
}

// The whole content of a regular file, or nullopt when it cannot be read.
std::optional<std::string> read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::int64_t mtime_millis(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return 0;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

std::string random_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (auto& c : out) c = kHex[engine() % 16];
  return out;
}

// Writes `content` to `target` through a hidden temporary file beside it. With `may_replace`
// false the final rename never replaces an existing name. Returns the system's error text.
Status<> write_page_file(const fs::path& target, const std::string& content, bool may_replace) {
  auto& ops = platform::real_file_ops();
  // A short fixed-length name, so that any name the folder can hold can be downloaded.
  const fs::path temp = target.parent_path() / (".noteloom-download-" + random_suffix());
  auto fd = ops.create_exclusive(temp, 0644);
  if (!fd) return fd.failure();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  Status<> done = ops.write_all_and_sync(fd->get(), std::span(bytes, content.size()));
  *fd = platform::UniqueFd();
  if (done) done = may_replace ? ops.rename_replace(temp, target) : ops.rename_no_replace(temp, target);
  if (!done) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return done;
  }
  (void)ops.sync_directory(target.parent_path());
  return ok_status();
}

class Download {
 public:
  Download(const fs::path& root, const ApiClient& client, SyncState& state)
      : root_(root), client_(client), state_(state) {}

  SyncResult<InitialDownloadReport> run() {
    for (;;) {
      auto feed = client_.pull_changes(max_seq_, kFeedPageSize, std::nullopt);
      if (!feed) return feed.failure();
      report_.cursor = feed->head;
      const std::int64_t before = max_seq_;
      for (const auto& event : feed->events) {
        bool handled = true;
        if (event.op == "write") {
          auto applied = apply_write(event);
          if (!applied) return applied.failure();
          handled = *applied;
        }
        if (handled) max_seq_ = std::max(max_seq_, event.seq);
      }
      // A page that moved the position nowhere would come back unchanged on the next pull.
      if (!feed->has_more || feed->events.empty() || max_seq_ == before) break;
    }
    if (auto stored = state_.set_cursor(max_seq_); !stored) return stored.failure();
    (void)client_.ack_cursor(max_seq_);
    return std::move(report_);
  }

 private:
  // Whether the event counts as handled; a failure ends the whole download.
  SyncResult<bool> apply_write(const VaultEvent& event) {
    const std::string& path = event.path;
    if (refused_path(path)) {
      report_.errors.push_back(entry(path, SyncError::invalid_path(path).display_text()));
      return true;
    }
    const fs::path relative(path);
    if (passes_through_symlink(root_, relative)) {
      report_.errors.push_back(entry(path, SyncError::invalid_path(path).display_text()));
      return true;
    }
    auto page = client_.read_page(path);
    if (!page) {
      report_.errors.push_back(entry(path, page.error().display_text()));
      return true;
    }
    if (!*page) return true;
    const std::string& content = (*page)->page.content;

    const fs::path target = root_ / relative;
    if (target.has_parent_path()) {
      std::error_code ec;
      fs::create_directories(target.parent_path(), ec);
      if (ec) return fail(SyncError::io(ec));
      // The folders may have been swapped for links while they were being made.
      if (passes_through_symlink(root_, relative)) {
        report_.errors.push_back(entry(path, SyncError::invalid_path(path).display_text()));
        return true;
      }
    }

    const bool ours = written_.contains(path);
    std::error_code ec;
    const auto status = fs::symlink_status(target, ec);
    const bool exists = !ec && status.type() != fs::file_type::not_found;
    bool write = true;
    if (exists && !ours) {
      // Local work is never replaced: an identical file is recorded as it is, any other is kept.
      auto local = status.type() == fs::file_type::regular ? read_whole(target) : std::nullopt;
      if (!local || *local != content) {
        report_.errors.push_back(entry(path, "a different local file already exists and was kept"));
        return true;
      }
      write = false;
    }
    if (write) {
      if (auto written = write_page_file(target, content, ours); !written) {
        report_.errors.push_back(entry(path, written.error()));
        return false;
      }
    }
    written_.insert(path);

    const std::string hash = sha256_hex(content);
    FileRecord record{path, hash, hash, event.seq, mtime_millis(target)};
    if (auto upserted = state_.upsert(record); !upserted) return upserted.failure();
    ++report_.pages_downloaded;
    return true;
  }

  const fs::path& root_;
  const ApiClient& client_;
  SyncState& state_;
  std::int64_t max_seq_ = 0;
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

// First download: fills a new local vault folder with the signed-in account's cloud vault by
// reading the whole change feed from its beginning, fetching each page a write event names,
// writing its Markdown text, recording the file as in step with the cloud, and storing and
// acknowledging the feed position reached.
//
// It never destroys local work (page_placement.h): a feed path the vault's resolver does not take
// as written is refused, and a file that already exists with different content is kept and
// reported in `errors` (a file this run wrote itself may be replaced by a later event for the same
// path).
//
// A page it does not write (its file cannot be written, or a local file was kept) holds the stored
// and acknowledged cursor before its event, so the sync engine's next pass brings it again; the
// download itself reads on to the end of the feed, each event once.
//
// Threading: blocking; run it on an asynchronous command's worker. It takes no process-wide lock
// and does not touch the session slot; the sync state serialises its own statements.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/json.h"
#include "sync/api/api_client.h"
#include "sync/api/sync_error.h"
#include "sync/state/sync_state.h"

namespace noteloom::sync::bootstrap {

struct InitialDownloadReport {
  std::uint64_t pages_downloaded = 0;
  std::vector<std::string> errors;  // one entry per page not written, in feed order
  std::int64_t cursor = 0;          // the `head` of the last feed page received

  // {"pages_downloaded", "errors", "cursor"}.
  Json to_json() const;
};

// Feed events asked for per pull.
inline constexpr std::uint64_t kFeedPageSize = 500;

// Reads the feed through `client` into `vault_root` and records into `state`.
// REQUIRES: `vault_root` exists.
SyncResult<InitialDownloadReport> download_vault(const std::filesystem::path& vault_root,
                                                 const ApiClient& client, SyncState& state);

// The whole command: creates `vault_path`, builds the client from the stored connection, opens the
// vault's sync state and runs download_vault.
SyncResult<InitialDownloadReport> initial_download(const std::filesystem::path& vault_path);

}  // namespace noteloom::sync::bootstrap

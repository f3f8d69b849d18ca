// The one place where remote apply and reconciliation change a vault file, so that local bytes the
// cloud has never seen are never overwritten or removed.
//
// The records only reflect the last scan, and the pass applies the feed before it scans: a page
// saved since then, or a file at a path without a record, is known only from its bytes. So right
// before the change, under the journal's WRITE_LOCK (which every guarded vault write of the editor
// also holds), the file on disk is hashed; bytes whose hash is not among those the change may drop
// are first kept as a conflict copy. The check, the copy and the change happen under one hold, so
// no editor save can fall between them; the hold covers one file, never a request.
//
//   LocalBytesRule rule{{new_hash, record->local_hash}, "local-vs-remote-write", event.seq};
//   auto done = replace_keeping_local(engine, path, rule, [&] { return write_new_bytes(); });
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/api/sync_error.h"

namespace noteloom::sync {

class Engine;

// Which local bytes may go without a copy, and how a copy is named.
struct LocalBytesRule {
  // Hashes of bytes that are safe elsewhere: the incoming content, or what the cloud already holds.
  std::vector<std::string> replaceable;
  std::string tag;
  std::int64_t number = 0;
};

// Runs `replace`, which puts new bytes at `path`, after copying the file there to its conflict copy
// when its bytes are not replaceable. A symbolic link there (never synced) is renamed to the
// conflict copy's name instead; a folder or special file is refused (InvalidPath). A copy that
// fails fails the step and `replace` does not run. REQUIRES: the thread does not hold WRITE_LOCK.
SyncStatus replace_keeping_local(Engine& engine, const std::string& path, const LocalBytesRule& rule,
                                 const std::function<SyncStatus()>& replace);

// Takes the file at `path` away: renamed to its conflict copy when its bytes are not replaceable,
// else `remove` runs. Nothing there, or a symbolic link (never synced, so not the cloud's to
// delete): nothing runs. Refusals as for replace_keeping_local.
// REQUIRES: the thread does not hold WRITE_LOCK.
SyncStatus remove_keeping_local(Engine& engine, const std::string& path, const LocalBytesRule& rule,
                                const std::function<SyncStatus()>& remove);

}  // namespace noteloom::sync

// Keeps the write-ahead log index of a store's database alive between operations.
//
// A store that opens a connection per operation and leaves its log unchecked-pointed at close
// (Connection::skip_checkpoint_on_close) pays, in the first connection after all others closed,
// for rebuilding SQLite's shared-memory index of the log: it reads and checksums the whole log,
// megabytes for a journal of rich pages. One idle connection per database, opened once and never
// used, keeps that index valid, so each operation's own new connection finds it ready. The idle
// connection holds no transaction: it blocks no writer and no checkpoint.
//
//   auto connection = sqlite::Connection::open(file, timeout);   // the operation's own
//   ...settings and schema...
//   sqlite::keep_wal_index(file, timeout);
//
// Thread-safe. The most recently used databases keep their idle connection (a process rarely
// works on more than one or two vaults; tests make thousands), the others are closed.
#pragma once

#include <cstddef>
#include <filesystem>

namespace noteloom::sync::sqlite {

// Databases that keep an idle connection at a time.
inline constexpr std::size_t kKeptWalIndexes = 4;

// Opens the idle connection to `file` unless one is open already. REQUIRES: `file` exists and is
// in WAL mode (the caller's own connection has just opened it). A failure to open it costs only
// speed, so none is reported.
void keep_wal_index(const std::filesystem::path& file, int busy_timeout_ms);

}  // namespace noteloom::sync::sqlite

// The idle connections that pooled Connections leave behind, kept for the next operation on the
// same database file. Used only by Connection (sqlite_connection.cpp).
//
// A store that works with a connection per operation would otherwise pay, in every operation, for
// opening the file, reading its schema, the pragmas, the folder flush SQLite makes on the first
// commit through a newly opened log descriptor, and the close; and, once the last connection
// closed, for rebuilding the shared-memory index of the whole write-ahead log. An idle connection
// kept here holds that index valid while it waits.
//
// A connection is handed out again only for the same file on disk (device and inode), so a
// database deleted or replaced behind the process is opened anew, never written through a
// descriptor of the old file. Thread-safe; the handed-out connection belongs to its taker alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct sqlite3;

namespace noteloom::sync::sqlite::detail {

// Databases with idle connections at a time (a process rarely works on more than one or two
// vaults; tests make thousands), and idle connections kept per database.
inline constexpr std::size_t kPooledFiles = 4;
inline constexpr std::size_t kIdlePerFile = 4;

struct PooledFile {
  std::string file;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// An idle connection to `file` as it is on disk now, or null.
sqlite3* take_idle(const PooledFile& file);

// Keeps `db` for a later take_idle of `file`, or closes it when it is in a transaction, has
// statements left, or the pool for that file is full.
void give_back(sqlite3* db, const PooledFile& file);

}  // namespace noteloom::sync::sqlite::detail

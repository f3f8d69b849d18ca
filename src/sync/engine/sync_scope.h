// Which vault files take part in sync, and the small path functions the scan, remote apply and
// push share.
//
// A file takes part when it is a regular file (no symbolic link), no component of its path is
// ".git", "node_modules", ".noteloom" or ".DS_Store", its path begins with "_assets/" (an
// attachment) or ends with ".md" (a page), it is not a transfer temporary (".noteloom-*.partial")
// and its path holds no ".conflict-". Conflict copies therefore never sync.
//
//   if (!in_sync_scope("notes/a.md")) ...             // true: a page
//   if (auto refused = check_cloud_path(root, path); !refused) return refused;
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "sync/sqlite/sqlite_connection.h"

namespace noteloom::sync {

// A page: does not begin with "_assets/" and ends with ".md" (so "_assets/readme.md" is an
// attachment and a path shorter than three characters is never a page).
bool is_markdown_path(std::string_view path);

// True for the four names whose files and folders never sync, at any depth.
bool is_excluded_name(std::string_view component);

// True for a file name beginning ".noteloom-" and ending ".partial" (downloads and imports in
// flight).
bool is_transfer_temporary(std::string_view file_name);

// Rules on the path alone: no excluded component, a page or an attachment, not a transfer
// temporary, no ".conflict-". `path` is vault-relative with "/" separators.
bool in_sync_scope(std::string_view path);

// True when `name`, one path component as the file system gave it, becomes the same text as a
// record key: valid UTF-8 and no "\" (either would be recorded under another path).
bool keys_faithfully(std::string_view name);

// The modification time in `info` as milliseconds since the Unix epoch; 0 before the epoch.
std::int64_t mtime_ms(const struct stat& info);

// The modification time of `path` (following a symbolic link) in milliseconds since the epoch;
// 0 when it cannot be read or lies before the epoch.
std::int64_t file_mtime_ms(const std::filesystem::path& path);

// How long after its modification time a file's time is trusted to reveal its next change. File
// times have a granularity (a scheduler tick here, up to two seconds elsewhere): a file written
// again within the same tick keeps its time, so a record that took the time of a file written
// moments ago could hide that later write from every scan.
inline constexpr std::int64_t kMtimeSettleMs = 2000;

// `mtime` as a record may keep it: 0 (hash again at the next scan) while it lies less than
// kMtimeSettleMs before the clock, or after it.
std::int64_t settled_mtime_ms(std::int64_t mtime);

// Refuses, with InvalidPath carrying `path` unchanged, a path from the cloud that the local scan
// would never take or that would reach outside the vault's synced files: empty, absolute, holding
// "..", a NUL or a name that does not key faithfully, outside the sync scope's path rules (the
// page-or-attachment rule excepted: the cloud client refuses those itself), NoteLoom's own state,
// or a path whose folders inside `vault_root` include a symbolic link. Reads the file system only
// to look for links.
SyncStatus check_cloud_path(const std::filesystem::path& vault_root, std::string_view path);

}  // namespace noteloom::sync

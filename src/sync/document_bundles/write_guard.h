// The journal's write guard and page projections.
//
// A journalled page's Markdown file is a projection of its journal record; only the journal may
// write it. is_protected() says whether a vault path is a journalled page, the destination of an
// unfinished copy or move, a path reserved by an import, or a folder above any of these.
// plain_write() runs one of the vault's guarded page and folder writes under WRITE_LOCK and
// refuses protected paths. atomic_projection() replaces a page file atomically and
// create_projection() creates one only where nothing exists; every journal operation puts
// Markdown on disk through them, holding WRITE_LOCK.
//
//   auto written = plain_write(vault, "notes/a.md", [&]() -> Result<Unit> { return write_page_body(); });
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/file_ops.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/journal_store.h"

namespace noteloom::sync::document_bundles {

// The protection test (the journal's `protected`). False without a journal database (never
// creates one); an unreadable journal is an error, so guarded writes stop rather than guess.
// Takes no lock of its own besides an internal cache lock: callers without WRITE_LOCK get the
// answer for the rows committed when it reads them.
//
// The protected paths of a vault are remembered between calls and reread only when SQLite
// reports a commit by any connection since the last read (or the database file was replaced), so
// the answer always follows the latest committed rows.
SyncResult<bool> is_protected(const std::filesystem::path& vault, std::string_view path);

// The text a guarded write fails with when its path is protected.
inline constexpr const char* kProtectedRefusal =
    "This page has a protected rich-document bundle. Use its rich editor; metadata-free writes, moves and "
    "deletes "
    "are blocked.";

// Why a guarded write of `path` must not run, or none. REQUIRES: WRITE_LOCK held.
std::optional<std::string> guard_refusal(const std::filesystem::path& vault, std::string_view path);

// Runs `write` (returning Result<T> with a text error) holding WRITE_LOCK for the protection test
// and the whole write. A protected path or an unreadable journal fails without running it;
// otherwise the write's own result comes back unchanged.
// REQUIRES: the calling thread does not hold WRITE_LOCK.
template <typename Write>
std::invoke_result_t<Write&> plain_write(const std::filesystem::path& vault, std::string_view path,
                                         Write&& write) {
  WriteLockGuard lock;
  if (auto refusal = guard_refusal(vault, path)) return fail(std::move(*refusal));
  return write();
}

// Replaces the page at `relative` with `bytes`: hidden temporary ".noteloom-bundle-{pid}-{ns}.tmp"
// beside it, created exclusively, flushed, renamed over the page, folder flushed. A failure leaves
// the page untouched or wholly replaced and removes the temporary file.
sqlite::SyncStatus atomic_projection(const std::filesystem::path& vault, std::string_view relative,
                                     std::span<const std::uint8_t> bytes,
                                     platform::FileOps& ops = platform::default_file_ops());

// Creates the page at `relative` with `bytes` only when nothing exists there: temporary
// ".noteloom-restore-{ns}.tmp", flushed, hard-linked to the page name, folder flushed, temporary
// removed. An existing page fails with the io kind ("File exists") and stays as it was.
sqlite::SyncStatus create_projection(const std::filesystem::path& vault, std::string_view relative,
                                     std::span<const std::uint8_t> bytes,
                                     platform::FileOps& ops = platform::default_file_ops());

}  // namespace noteloom::sync::document_bundles

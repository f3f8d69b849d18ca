// How the first download puts one cloud page into the vault folder without ever destroying local
// work.
//
// A feed path is taken only as it stands: it goes through the vault's path resolver and must come
// out unchanged, so the download never writes through a linked folder (not even one that stays
// inside the vault, whose pages the local scan would record under other paths), never into
// NoteLoom's own state and never outside the vault. A new page file is hard-linked into place from
// a flushed temporary file, so it never replaces what has its name (a symbolic link included); a
// file the same run wrote earlier is replaced atomically.
//
//   if (!download_path_allowed(vault, path)) report the path as invalid;
//   auto placed = place_page(vault, path, content, /*replace_own=*/false);
//   if (!placed) end the download with placed.error();
//   switch (placed->outcome) { ... }
//
// Threading: blocking file-system work; no shared state.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "sync/api/sync_error.h"

namespace noteloom::sync::bootstrap {

// Whether the download may fetch and write feed path `path` below `vault`: one that remote apply
// would take too (check_cloud_path), resolved by the vault's path resolver to itself.
bool download_path_allowed(const std::filesystem::path& vault, const std::string& path);

// The report's text for a page kept back because a different local file already has its name.
inline constexpr const char* kLocalFileKeptText = "a different local file already exists and was kept";

struct PagePlacement {
  enum class Outcome {
    kInPlace,     // the file now holds the page: written, or already identical
    kRefused,     // the path stopped being allowed while its folders were made
    kNotWritten,  // the file could not be written, or a different local file was kept
  };
  Outcome outcome = Outcome::kNotWritten;
  std::filesystem::path file;  // kInPlace: the page's file
  std::string failure;         // kNotWritten: the system's text, or kLocalFileKeptText
};

// Creates the parent folders of `path` and puts `content` in its file. An existing file is kept
// unless its content is already `content`, or unless `replace_own` says this run wrote it.
// Fails (Io) only when a parent folder cannot be created.
// REQUIRES: download_path_allowed(vault, path).
SyncResult<PagePlacement> place_page(const std::filesystem::path& vault, const std::string& path,
                                     std::string_view content, bool replace_own);

}  // namespace noteloom::sync::bootstrap

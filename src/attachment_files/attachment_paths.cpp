/*
 * Classifies attachment names by extension and turns a vault-relative path into a file that can be
 * read now. Both extension lookups share one parser and work on text alone, so they also answer
 * for files that do not exist. Resolution goes from a text check of the path to the vault
 * resolver, then the file's type on disk, then the placeholder query. Each step relies on the one
 * before it, and the first refusal ends the call.
 */
#include "attachment_files/attachment_paths.h"

#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include "lib/unicode_lower.h"
#include "platform/placeholder.h"
#include "vault/unicode_text.h"
#include "vault/vault_paths.h"

namespace noteloom::attachment_files {
namespace fs = std::filesystem;
namespace {

// The last component's extension, lower-cased in ASCII; absent when there is none or it is not
// valid UTF-8. Empty and "." components are skipped as a path split would; a final ".." has no
// name and so no extension.
std::optional<std::string> lower_extension(std::string_view path) {
  std::string_view last;
  std::size_t pos = 0;
  // The inclusive bound gives an empty path or a trailing slash one last empty piece, which is
  // skipped: "a/run.SH/" splits into "a", "run.SH" and "", leaving "run.SH".
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view piece = path.substr(pos, slash - pos);
    if (!piece.empty() && piece != ".") last = piece;
    pos = slash + 1;
  }
  if (last.empty() || last == "..") return std::nullopt;
  const std::size_t dot = last.rfind('.');
  // A name ending in a dot goes on with an empty extension, which matches no table entry.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string ext(last.substr(dot + 1));
  if (!is_valid_utf8(ext)) return std::nullopt;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

// Entries are lower case without the dot, to equal lower_extension's result. The size must match
// the number of entries: a spare slot would be an empty string and block names such as "notes.".
constexpr std::array<std::string_view, 15> kBlocked = {"sh",  "app",  "exe",  "dmg",     "pkg",
                                                       "msi", "zsh",  "bat",  "cmd",     "ps1",
                                                       "jar", "bash", "scpt", "command", "workflow"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 36> kMimeTypes = {{
    {"md", "text/plain"},
    {"js", "text/plain"},
    {"ts", "text/plain"},
    {"py", "text/plain"},
    {"txt", "text/plain"},
    {"css", "text/plain"},
    {"yml", "text/plain"},
    {"xml", "text/plain"},
    {"log", "text/plain"},
    {"yaml", "text/plain"},
    {"csv", "text/csv"},
    {"tsv", "text/tab-separated-values"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"json", "application/json"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"heic", "image/heic"},
    {"avif", "image/avif"},
    {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},
    {"wav", "audio/wav"},
    {"aac", "audio/aac"},
    {"ogg", "audio/ogg"},
    {"flac", "audio/flac"},
    {"mp4", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"zip", "application/zip"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
}};

// The rule for attachment paths: relative, "/" separated, and made only of plain names (a single
// leading "./" is refused; later "." and empty components are dropped).
bool is_plain_relative(std::string_view relative) {
  // The explicit length 2 keeps the NUL in the searched set; without it the set would end at the
  // backslash and a path with an embedded NUL would pass.
  if (relative.empty() || relative.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos ||
      relative.front() == '/') {
    return false;
  }
  if (relative == "." || relative.substr(0, 2) == "./") return false;
  std::size_t pos = 0;
  while (pos <= relative.size()) {
    std::size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos) slash = relative.size();
    // Compares whole components, so "a/../b" is refused while "a..b" passes.
    if (relative.substr(pos, slash - pos) == "..") return false;
    pos = slash + 1;
  }
  return true;
}

}  // namespace

bool blocked(std::string_view path) {
  const auto ext = lower_extension(path);
  if (!ext) return false;
  for (std::string_view b : kBlocked) {
    if (*ext == b) return true;
  }
  return false;
}

std::string mime(std::string_view path) {
  const auto ext = lower_extension(path);
  if (ext) {
    for (const auto& [extension, type] : kMimeTypes) {
      if (*ext == extension) return std::string(type);
    }
  }
  return "application/octet-stream";
}

Result<fs::path> resolved(const fs::path& vault, std::string_view relative) {
  if (!is_plain_relative(relative)) return fail("Invalid attachment path");
  auto path = vault::resolve_vault_path(vault, relative);
  if (!path) {
    switch (path.error()) {
      case vault::PathRefusal::kNoVault:
        return fail("The vault is unavailable");
      case vault::PathRefusal::kOutside:
        return fail("Attachment is outside this vault");
      default:
        return fail("Invalid attachment path");
    }
  }
  std::error_code ec;
  // Does not follow a final symbolic link, so a link found here fails the regular-file test below
  // instead of being judged by its target.
  const auto status = fs::symlink_status(path->full, ec);
  if (ec || !fs::exists(status)) return fail("This attachment has not downloaded yet");
  if (!fs::is_regular_file(status)) return fail("Attachment is outside this vault");
  const fs::path& target = path->full;
  const auto placeholder = platform::is_placeholder(target);
  // A failed query is passed on as it is; only a successful one holds the answer tested next. A
  // placeholder can be a regular file, so the checks above do not rule it out.
  if (!placeholder) return placeholder.failure();
  if (*placeholder) return fail("This attachment has not downloaded yet");
  return target;
}

}  // namespace noteloom::attachment_files

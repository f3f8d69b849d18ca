// Attachment paths and types: which files NoteLoom refuses to open (executables and scripts),
// the MIME type shown for a file, and the safe resolution of a vault-relative attachment path to
// a readable file inside the vault.
//
//   blocked("tools/run.SH")                // true
//   mime("photo.JPG")                      // "image/jpeg"
//   resolved("/home/me/vault", "_assets/files/a.pdf")  // "/home/me/vault/_assets/files/a.pdf"
//
// An extension is the text after the last "." of the last path component; a component whose only
// "." is its first character (".env") has none. Pure functions of their arguments and the file
// system; no locks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/result.h"

namespace noteloom::attachment_files {

// True for executable and script extensions (sh, app, exe, dmg, pkg, msi, zsh, bat, cmd, ps1, jar,
// bash, scpt, command, workflow), compared after ASCII lower-casing.
bool blocked(std::string_view path);

// The MIME type for the path's extension; "application/octet-stream" for anything unknown.
std::string mime(std::string_view path);

// The canonical absolute path of a downloaded regular file inside the vault, or one of:
// "Invalid attachment path" (empty, "\", absolute, or a "..", root or leading "." component),
// "The vault is unavailable", "This attachment has not downloaded yet" (missing, or a cloud
// placeholder), "Attachment is outside this vault" (outside the vault, or not a regular file),
// or the system's text when the file's metadata cannot be read.
Result<std::filesystem::path> resolved(const std::filesystem::path& vault, std::string_view relative);

}  // namespace noteloom::attachment_files

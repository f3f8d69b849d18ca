/*
 * The extension test needs only the path's text, so a blocked type is refused even when the file
 * is missing; the opener receives the resolved path.
 */
#include "attachment_files/attachment_open.h"

#include "attachment_files/attachment_paths.h"
#include "platform/opener.h"

namespace noteloom::attachment_files {

Status<> open_attachment(const std::filesystem::path& vault, std::string_view relative) {
  if (blocked(relative)) return fail("Open document files from NoteLoom, rather than executable files.");
  auto path = resolved(vault, relative);
  if (!path) return path.failure();
  return platform::current_opener().open(path->string());
}

}  // namespace noteloom::attachment_files

/*
 * Picks a reach for each admitted path, resolves the path and appends both to a list that check
 * later scans for a match. Admission and checking go through the same resolver, so the two sides
 * compare in one form. The list is shared between threads and is touched under the mutex, while
 * paths are resolved before the lock is taken.
 */
#include "platform/file_scope.h"

#include <system_error>

namespace noteloom::platform {
namespace {

std::string forbidden_text(std::string_view path) { return "forbidden path: " + std::string(path); }

}  // namespace

bool path_is_within(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator of `outer`
    // Running out of `inner` first means it lies above `outer`: "/a" against "/a/b" stops at "b".
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

std::filesystem::path resolve_for_scope(const std::filesystem::path& path) {
  if (!path.is_absolute()) return {};
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  // The link itself is examined, so a dangling link counts as existing and then fails in canonical
  // instead of passing as a new file.
  if (!ec && status.type() != std::filesystem::file_type::not_found) {
    // It exists (possibly as a link): follow everything. A dangling link does not resolve.
    auto resolved = std::filesystem::canonical(path, ec);
    return ec ? std::filesystem::path() : resolved;
  }
  const auto name = path.filename();
  // "/a/new/" has an empty final name; it and the dot names cannot be appended to a resolved
  // folder as a plain entry.
  if (name.empty() || name == "." || name == "..") return {};
  auto parent = std::filesystem::canonical(path.parent_path(), ec);
  if (ec || !std::filesystem::is_directory(parent, ec)) return {};
  return parent / name;
}

void FileScope::admit(const std::filesystem::path& path, Reach reach) {
  auto resolved = resolve_for_scope(path);
  if (resolved.empty()) return;  // nothing the chooser returned can be reached later either
  std::lock_guard lock(mutex_);
  admitted_.push_back({std::move(resolved), reach});
}

void FileScope::admit_file(const std::filesystem::path& path) { admit(path, Reach::kExact); }

void FileScope::admit_directory(const std::filesystem::path& path, bool recursive) {
  admit(path, recursive ? Reach::kTree : Reach::kChildren);
}

void FileScope::admit_dropped(const std::filesystem::path& path) {
  std::error_code ec;
  admit(path, std::filesystem::is_directory(path, ec) ? Reach::kTree : Reach::kExact);
}

Result<std::filesystem::path> FileScope::check(std::string_view path) const {
  const auto resolved = resolve_for_scope(std::filesystem::path(path));
  if (resolved.empty()) return fail(forbidden_text(path));
  std::lock_guard lock(mutex_);
  for (const auto& a : admitted_) {
    // With "/n" admitted as kChildren, "/n/a.txt" passes through its parent, but "/n/sub/a.txt"
    // has parent "/n/sub" and does not.
    const bool admitted = a.reach == Reach::kExact ? resolved == a.path
                          : a.reach == Reach::kChildren
                              ? resolved == a.path || resolved.parent_path() == a.path
                              : path_is_within(a.path, resolved);
    if (admitted) return resolved;
  }
  return fail(forbidden_text(path));
}

}  // namespace noteloom::platform

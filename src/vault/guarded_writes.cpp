#include "vault/guarded_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <system_error>

#include "vault/vault_io.h"
#include "vault/vault_paths.h"
#include "vault/write_gate.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderMarker = ".noteloom-folder.md";
constexpr const char* kDsStore = ".DS_Store";
// How many counter suffixes a trashed item tries before giving up; far beyond any real clash.
constexpr int kMaxTrashCounter = 10000;

bool found(const fs::path& path) { return status_readable(path); }

bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

Status<> check_paths(std::initializer_list<std::string_view> paths) {
  for (auto path : paths) {
    if (!canonical_relative_path(path)) return fail(kNonCanonicalPathText);
  }
  return ok_status();
}

// A canonical path argument through the vault's one resolver, refused (as a sentence naming the
// item as `noun`) when it leads outside the vault or names the app's own state.
Result<VaultPath> resolve(const fs::path& vault, std::string_view relative, LastComponent last,
                          std::string_view noun) {
  auto resolved = resolve_user_path(vault, relative, last);
  if (!resolved) return fail(path_refusal_sentence(resolved.error(), noun));
  return std::move(*resolved);
}

std::string local_date_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string new_page_text(std::string_view title) {
  const std::string date = local_date_today();
  std::string text;
  text += "---\n";
  text += "title: \"" + std::string(title) + "\"\n";
  text += "area: capture\n";
  text += "type: note\n";
  text += "created: " + date + "\n";
  text += "updated: " + date + "\n";
  text += "confidence: low\n";
  text += "tags: []\n";
  text += "---\n";
  text += "\n";
  text += "# " + std::string(title) + "\n";
  text += "\n";
  return text;
}

// The stricter rule of create_page_content: canonical and ending in ".md", no backslash.
bool valid_new_page_path(std::string_view page) {
  if (page.find('\\') != std::string_view::npos) return false;
  if (!canonical_relative_path(page)) return false;
  return page.size() >= 3 && page.substr(page.size() - 3) == ".md";
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
  return text;
}

// The final name of a trashed item whose place is taken: stem, "-", the UTC time, an optional
// "-N" counter, then "." and the old extension when there was one. A name whose only dot leads
// has no extension.
std::string trash_name(const std::string& name, const std::string& stamp, int counter) {
  std::string stem = name;
  std::optional<std::string> extension;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    stem = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  stem = path_text(fs::path(stem));
  if (stem.empty()) stem = "item";
  std::string result = stem + "-" + stamp;
  if (counter > 0) result += "-" + std::to_string(counter);
  if (extension) result += "." + path_text(fs::path(*extension));
  return result;
}

Status<> trash_steps(const fs::path& vault, const VaultPath& item, platform::FileOps& ops) {
  const fs::path& source = item.full;
  if (!entry_exists(source)) return fail("Not found: " + item.relative);
  // The trash itself goes through the resolver too: a ".trash" that is a link out of the vault
  // must not carry the item away.
  auto place = resolve_vault_path(vault, ".trash/" + item.relative, LastComponent::kAsIs);
  if (!place) return fail(path_refusal_sentence(place.error(), "trash folder"));
  const fs::path& destination = place->full;
  const fs::path parent = destination.parent_path();
  if (auto made = create_folders(parent); !made) return made.failure();

  const std::string exists_text = platform::os_error_text(EEXIST);
  const std::string name = destination.filename().string();
  const std::string stamp = utc_stamp();
  // The plain place first, then the timestamped name, then counters. Each candidate is moved to
  // with a rename that never replaces, so an item already in the trash survives even a clash
  // that appears between the test and the rename.
  for (int attempt = -1; attempt <= kMaxTrashCounter; ++attempt) {
    const fs::path candidate = attempt < 0 ? destination : parent / trash_name(name, stamp, attempt);
    if (entry_exists(candidate)) continue;
    auto moved = ops.rename_no_replace(source, candidate);
    if (moved) {
      if (auto flushed = ops.sync_directory(parent); !flushed)
        return fail("Failed to trash: " + flushed.error());
      return ok_status();
    }
    if (moved.error() == exists_text) continue;
    return fail("Failed to trash: " + moved.error());
  }
  return fail("Failed to trash: " + exists_text);
}

Status<> rename_folder_steps(const fs::path& vault, std::string_view old_path, std::string_view new_path,
                             const fs::path& source, const fs::path& destination, platform::FileOps& ops) {
  std::error_code ec;
  if (!found(source)) return fail("Source folder does not exist: " + std::string(old_path));
  if (!fs::is_directory(fs::symlink_status(source, ec)))
    return fail("Source is not a folder: " + std::string(old_path));
  if (found(destination)) return fail("Destination already exists: " + std::string(new_path));

  const fs::path canonical_source = fs::canonical(source, ec);
  if (ec) return fail(io_error_text(ec));
  const fs::path parent = destination.parent_path();
  if (auto made = create_folders(parent); !made) return made.failure();
  if (const fs::path canonical_parent = fs::canonical(parent, ec);
      !ec && path_is_within(canonical_source, canonical_parent)) {
    return fail("Cannot move a folder into itself");
  }

  auto move = write_gate().begin_folder_move(vault, old_path, new_path);
  if (!move) return move.failure();

  if (auto moved = ops.rename_no_replace(source, destination); !moved) {
    if (*move) (*move)->withdraw();
    return fail("Failed to move folder: " + moved.error());
  }
  (void)ops.sync_directory(parent);  // the move has happened; a failed flush changes nothing now
  if (*move) {
    if (auto recorded = (*move)->moved(); !recorded) {
      return fail("Folder moved locally; its sync journal needs recovery: " + recorded.error());
    }
  }
  return ok_status();
}

}  // namespace

bool canonical_relative_path(std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view part =
        relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Status<> write_page(const fs::path& vault, std::string_view page, std::string_view content,
                    platform::FileOps& ops) {
  if (auto checked = check_paths({page}); !checked) return checked;
  auto target = resolve(vault, page, LastComponent::kFollow, "page");
  if (!target) return target.failure();
  return write_gate().guarded(vault, target->relative, [&]() -> Status<> {
    if (auto made = create_folders(target->full.parent_path()); !made) {
      return fail("Failed to create directories: " + made.error());
    }
    if (auto written = replace_file(target->full, content, ops); !written) {
      return fail("Failed to write file: " + written.error());
    }
    return ok_status();
  });
}

Status<> create_page(const fs::path& vault, std::string_view page, std::string_view title,
                     platform::FileOps& ops) {
  if (auto checked = check_paths({page}); !checked) return checked;
  auto target = resolve(vault, page, LastComponent::kAsIs, "page");
  if (!target) return target.failure();
  return write_gate().guarded(vault, target->relative, [&]() -> Status<> {
    if (found(target->full)) return fail("Page already exists");
    if (auto made = create_folders(target->full.parent_path()); !made) {
      return fail("Failed to create directories: " + made.error());
    }
    auto created = create_new_file(target->full, new_page_text(title), ops);
    if (created) return ok_status();
    const CreateFailure& failure = created.error();
    switch (failure.step) {
      case CreateStep::kCreate:
      case CreateStep::kLink:
        return fail("Failed to create file: " + failure.text);
      case CreateStep::kWrite:
        return fail("Failed to write new page: " + failure.text);
      case CreateStep::kFlushFolder:
        return fail("Failed to persist new page: " + failure.text);
    }
    return fail(failure.text);
  });
}

Status<> create_page_content(const fs::path& vault, std::string_view page, std::string_view content,
                             platform::FileOps& ops) {
  if (!valid_new_page_path(page)) return fail("Invalid new page path");
  auto target = resolve_user_path(vault, page, LastComponent::kAsIs);
  if (!target) {
    if (target.error() == PathRefusal::kOutside) return fail("The new page must stay inside this vault");
    return fail(path_refusal_sentence(target.error(), "page"));
  }
  return write_gate().guarded(vault, target->relative, [&]() -> Status<> {
    // The folder must exist already: a new page is never given new folders here.
    struct stat folder {};
    if (::stat(target->full.parent_path().c_str(), &folder) != 0) return fail(errno_text(errno));
    if (!S_ISDIR(folder.st_mode)) return fail(errno_text(ENOTDIR));
    auto created = create_new_file(target->full, content, ops);
    if (created) return ok_status();
    if (created.error().step == CreateStep::kLink) {
      return fail("Page already exists or cannot be created: " + created.error().text);
    }
    return fail(created.error().text);
  });
}

Status<> delete_page(const fs::path& vault, std::string_view page) {
  if (auto checked = check_paths({page}); !checked) return checked;
  auto target = resolve(vault, page, LastComponent::kAsIs, "page");
  if (!target) return target.failure();
  return write_gate().guarded(vault, target->relative, [&]() -> Status<> {
    if (!found(target->full)) return fail("File does not exist");
    if (::unlink(target->full.c_str()) != 0) return fail("Failed to delete file: " + errno_text(errno));
    return ok_status();
  });
}

Status<> rename_page(const fs::path& vault, std::string_view old_path, std::string_view new_path,
                     platform::FileOps& ops) {
  if (auto checked = check_paths({old_path, new_path}); !checked) return checked;
  auto source = resolve(vault, old_path, LastComponent::kAsIs, "page");
  if (!source) return source.failure();
  auto destination = resolve(vault, new_path, LastComponent::kAsIs, "new page");
  if (!destination) return destination.failure();
  return write_gate().guarded(vault, source->relative, [&]() -> Status<> {
    if (!found(source->full)) return fail("Source file does not exist");
    if (found(destination->full)) return fail("A page already exists at that path");
    const fs::path parent = destination->full.parent_path();
    if (auto made = create_folders(parent); !made) return made.failure();
    if (auto moved = ops.rename_no_replace(source->full, destination->full); !moved) {
      return fail("Failed to rename: " + moved.error());
    }
    (void)ops.sync_directory(parent);  // the rename has happened; a failed flush changes nothing now
    return ok_status();
  });
}

Status<> trash_item(const fs::path& vault, std::string_view item, platform::FileOps& ops) {
  if (auto checked = check_paths({item}); !checked) return checked;
  auto target = resolve(vault, item, LastComponent::kAsIs, "item");
  if (!target) return target.failure();
  return write_gate().guarded(vault, target->relative,
                              [&]() -> Status<> { return trash_steps(vault, *target, ops); });
}

Status<> delete_folder(const fs::path& vault, std::string_view folder) {
  if (auto checked = check_paths({folder}); !checked) return checked;
  auto resolved = resolve(vault, folder, LastComponent::kAsIs, "folder");
  if (!resolved) return resolved.failure();
  return write_gate().guarded(vault, resolved->relative, [&]() -> Status<> {
    const fs::path& target = resolved->full;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(target, ec))) return fail("Not a directory");
    fs::directory_iterator entry(target, ec);
    if (ec) return fail(io_error_text(ec));
    // An entry the listing cannot read ends the listing; what was read decides.
    for (; entry != fs::directory_iterator(); entry.increment(ec)) {
      const std::string name = entry->path().filename().string();
      if (name != kDsStore && name != kFolderMarker)
        return fail("Folder is not empty. Delete or move its contents first.");
    }
    ::unlink((target / kFolderMarker).c_str());
    ::unlink((target / kDsStore).c_str());
    if (::rmdir(target.c_str()) != 0) return fail("Failed to delete folder: " + errno_text(errno));
    return ok_status();
  });
}

Status<> rename_folder(const fs::path& vault, std::string_view old_path, std::string_view new_path,
                       platform::FileOps& ops) {
  if (auto checked = check_paths({old_path, new_path}); !checked) return checked;
  auto source = resolve(vault, old_path, LastComponent::kAsIs, "folder");
  if (!source) return source.failure();
  auto destination = resolve(vault, new_path, LastComponent::kAsIs, "new folder");
  if (!destination) return destination.failure();
  return write_gate().guarded(vault, source->relative, [&]() -> Status<> {
    return rename_folder_steps(vault, old_path, new_path, source->full, destination->full, ops);
  });
}

}  // namespace noteloom::vault

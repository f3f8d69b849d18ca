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

#include "sync/credentials/credential_store.h"
#include "sync/document_bundles/write_guard.h"
#include "sync/state/sync_state.h"
#include "vault/vault_io.h"
#include "vault/vault_paths.h"

namespace noteloom::vault {
namespace {

namespace fs = std::filesystem;
using sync::document_bundles::plain_write;

constexpr const char* kFolderMarker = ".noteloom-folder.md";
constexpr const char* kDsStore = ".DS_Store";
// How many counter suffixes a trashed item tries before giving up; far beyond any real clash.
constexpr int kMaxTrashCounter = 10000;

bool found(const fs::path& path) { return status_readable(path); }

bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Component-wise: `inner` is `outer` or lies below it. Both canonical.
bool is_within(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator of `outer`
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

Status<> check_paths(std::initializer_list<std::string_view> paths) {
  for (auto path : paths) {
    if (!canonical_relative_path(path)) return fail(kNonCanonicalPathText);
  }
  return ok_status();
}

Status<> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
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

Status<> trash_steps(const fs::path& vault, std::string_view item, platform::FileOps& ops) {
  const fs::path source = join_vault_path(vault, item);
  if (!found(source)) return fail("Not found: " + std::string(item));
  const fs::path trash = vault / ".trash";
  if (auto made = create_folders(trash); !made) return made.failure();
  const fs::path destination = trash / fs::path(std::string(item));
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
    if (moved) return ok_status();
    if (moved.error() == exists_text) continue;
    return fail("Failed to trash: " + moved.error());
  }
  return fail("Failed to trash: " + exists_text);
}

Status<> rename_folder_steps(const fs::path& vault, std::string_view old_path, std::string_view new_path,
                             platform::FileOps& ops) {
  const fs::path source = join_vault_path(vault, old_path);
  const fs::path destination = join_vault_path(vault, new_path);
  std::error_code ec;
  if (!found(source)) return fail("Source folder does not exist: " + std::string(old_path));
  if (!fs::is_directory(source, ec)) return fail("Source is not a folder: " + std::string(old_path));
  if (found(destination)) return fail("Destination already exists: " + std::string(new_path));

  const fs::path canonical_source = fs::canonical(source, ec);
  if (ec) return fail(io_error_text(ec));
  const fs::path parent = destination.parent_path();
  if (auto made = create_folders(parent); !made) return made.failure();
  if (const fs::path canonical_parent = fs::canonical(parent, ec); !ec && is_within(canonical_source, canonical_parent)) {
    return fail("Cannot move a folder into itself");
  }

  // Lock order: WRITE_LOCK is held by the caller; the sync state's lock is taken inside each of
  // its calls below and never held across the rename.
  auto state = sync::SyncState::open(vault);
  if (!state) return fail(state.error().display_text());
  std::optional<std::string> owner;
  auto connection = sync::keychain::load_connection();
  if (!connection) return fail(connection.error().display_text());
  if (*connection) {
    owner = (*connection)->second.user_id;
  } else {
    auto bound = (*state)->folder_owner();
    if (!bound) return fail(bound.error().display_text());
    owner = *bound;
  }

  std::optional<std::string> move_id;
  if (owner) {
    auto begun = (*state)->begin_folder_move(*owner, std::string(old_path), std::string(new_path));
    if (!begun) return fail(begun.error().display_text());
    move_id = std::move(*begun);
  }

  if (auto moved = ops.rename_no_replace(source, destination); !moved) {
    if (move_id) (void)(*state)->finish_folder_move(*move_id);
    return fail("Failed to move folder: " + moved.error());
  }
  if (move_id) {
    if (auto phased = (*state)->folder_move_phase(*move_id, "local", std::nullopt); !phased) {
      return fail("Folder moved locally; its sync journal needs recovery: " + phased.error().display_text());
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
    const std::string_view part = relative.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Status<> write_page(const fs::path& vault, std::string_view page, std::string_view content) {
  if (auto checked = check_paths({page}); !checked) return checked;
  return plain_write(vault, page, [&]() -> Status<> {
    const fs::path target = join_vault_path(vault, page);
    if (auto made = create_folders(target.parent_path()); !made) {
      return fail("Failed to create directories: " + made.error());
    }
    if (auto written = write_file(target, content); !written) return fail("Failed to write file: " + written.error());
    return ok_status();
  });
}

Status<> create_page(const fs::path& vault, std::string_view page, std::string_view title, platform::FileOps& ops) {
  if (auto checked = check_paths({page}); !checked) return checked;
  return plain_write(vault, page, [&]() -> Status<> {
    const fs::path target = join_vault_path(vault, page);
    if (found(target)) return fail("Page already exists");
    if (auto made = create_folders(target.parent_path()); !made) {
      return fail("Failed to create directories: " + made.error());
    }
    const std::string text = new_page_text(title);
    auto file = ops.create_exclusive(target, 0666);
    if (!file) return fail("Failed to create file: " + file.error());
    if (auto written = write_all(file->get(), text); !written) return fail("Failed to write new page: " + written.error());
    if (::fsync(file->get()) != 0) return fail("Failed to persist new page: " + errno_text(errno));
    return ok_status();
  });
}

Status<> create_page_content(const fs::path& vault, std::string_view page, std::string_view content,
                             platform::FileOps& ops) {
  if (!valid_new_page_path(page)) return fail("Invalid new page path");
  return plain_write(vault, page, [&]() -> Status<> {
    std::error_code ec;
    const fs::path canonical_vault = fs::canonical(vault, ec);
    if (ec) return fail(io_error_text(ec));
    const fs::path target = canonical_vault / fs::path(std::string(page));
    if (!target.has_parent_path()) return fail("Invalid parent");
    const fs::path parent = fs::canonical(target.parent_path(), ec);
    if (ec) return fail(io_error_text(ec));
    if (!is_within(canonical_vault, parent)) return fail("The new page must stay inside this vault");

    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const fs::path temporary = parent / (".noteloom-create-" + std::to_string(nanos < 0 ? 0 : nanos) + ".tmp");
    auto file = ops.create_exclusive(temporary, 0666);
    if (!file) return file.failure();
    // From here on the temporary file is ours to remove, whatever happens.
    struct RemoveTemporary {
      const fs::path& path;
      ~RemoveTemporary() { ::unlink(path.c_str()); }
    } cleanup{temporary};

    const auto* data = reinterpret_cast<const std::uint8_t*>(content.data());
    if (auto written = ops.write_all_and_sync(file->get(), {data, content.size()}); !written) return written;
    file->reset();
    if (auto linked = ops.hard_link_no_replace(temporary, target); !linked) {
      return fail("Page already exists or cannot be created: " + linked.error());
    }
    if (auto flushed = ops.sync_directory(parent); !flushed) return flushed;
    return ok_status();
  });
}

Status<> delete_page(const fs::path& vault, std::string_view page) {
  if (auto checked = check_paths({page}); !checked) return checked;
  return plain_write(vault, page, [&]() -> Status<> {
    const fs::path target = join_vault_path(vault, page);
    if (!found(target)) return fail("File does not exist");
    if (::unlink(target.c_str()) != 0) return fail("Failed to delete file: " + errno_text(errno));
    return ok_status();
  });
}

Status<> rename_page(const fs::path& vault, std::string_view old_path, std::string_view new_path,
                     platform::FileOps& ops) {
  if (auto checked = check_paths({old_path, new_path}); !checked) return checked;
  return plain_write(vault, old_path, [&]() -> Status<> {
    const fs::path source = join_vault_path(vault, old_path);
    const fs::path destination = join_vault_path(vault, new_path);
    if (!found(source)) return fail("Source file does not exist");
    if (found(destination)) return fail("A page already exists at that path");
    if (auto made = create_folders(destination.parent_path()); !made) return made.failure();
    if (auto moved = ops.rename_no_replace(source, destination); !moved) return fail("Failed to rename: " + moved.error());
    return ok_status();
  });
}

Status<> trash_item(const fs::path& vault, std::string_view item, platform::FileOps& ops) {
  if (auto checked = check_paths({item}); !checked) return checked;
  return plain_write(vault, item, [&]() -> Status<> { return trash_steps(vault, item, ops); });
}

Status<> delete_folder(const fs::path& vault, std::string_view folder) {
  if (auto checked = check_paths({folder}); !checked) return checked;
  return plain_write(vault, folder, [&]() -> Status<> {
    const fs::path target = join_vault_path(vault, folder);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) return fail("Not a directory");
    fs::directory_iterator entry(target, ec);
    if (ec) return fail(io_error_text(ec));
    // An entry the listing cannot read ends the listing; what was read decides.
    for (; entry != fs::directory_iterator(); entry.increment(ec)) {
      const std::string name = entry->path().filename().string();
      if (name != kDsStore && name != kFolderMarker) return fail("Folder is not empty. Delete or move its contents first.");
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
  return plain_write(vault, old_path,
                     [&]() -> Status<> { return rename_folder_steps(vault, old_path, new_path, ops); });
}

}  // namespace noteloom::vault

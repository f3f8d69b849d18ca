#include "attachment_files/attachment_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "attachment_files/attachment_paths.h"
#include "attachment_files/file_hash.h"
#include "platform/file_scope.h"
#include "platform/unique_fd.h"
#include "vault/unicode_text.h"

namespace noteloom::attachment_files {
namespace {

namespace fs = std::filesystem;
using platform::os_error_text;
using platform::UniqueFd;

constexpr const char* kChangedDuringImport = "The chosen file changed during import. Try again.";
constexpr std::size_t kIdLength = 36;
constexpr std::size_t kMaxNameBytes = 200;

std::string errno_failure_text() { return os_error_text(errno); }

bool valid_id(std::string_view id) {
  if (id.size() != kIdLength) return false;
  for (char c : id) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '-') return false;
  }
  return true;
}

// Code points 0-31 and 127-159; the name is UTF-8, so 128-159 are the two-byte forms C2 80..C2 9F.
bool has_control_character(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 32 || byte == 127) return true;
    if (byte == 0xC2 && i + 1 < name.size()) {
      const auto next = static_cast<unsigned char>(name[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool valid_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (has_control_character(name)) return false;
  return !blocked(name);
}

bool valid_call(const ImportCall& call) {
  return valid_id(call.id) && valid_name(call.name) && call.total >= 1 && call.total <= kMaxAttachmentBytes &&
         call.data.size() <= kMaxChunkBytes;
}

// "_assets", "_assets/files" and "_assets/files/<id>" under the canonical vault, each created
// alone when missing; anything but a real folder (a symbolic link included) is refused.
Result<fs::path> import_folder(const fs::path& canonical_vault, const std::string& id) {
  fs::path folder = canonical_vault;
  for (const std::string_view part :
       {std::string_view("_assets"), std::string_view("files"), std::string_view(id)}) {
    folder /= part;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
      if (::mkdir(folder.c_str(), 0777) != 0) return fail(errno_failure_text());
    } else if (!S_ISDIR(info.st_mode)) {
      return fail("Choose a regular attachment directory inside this vault.");
    }
  }
  return folder;
}

Result<std::uint64_t> file_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno_failure_text());
  return static_cast<std::uint64_t>(info.st_size);
}

Result<std::string> write_chunk(const fs::path& partial, const ImportCall& call, platform::FileOps& ops) {
  if (call.offset > call.total || call.data.size() > call.total - call.offset) {
    return fail("The chosen file exceeds its expected size.");
  }
  UniqueFd fd;
  if (call.offset == 0) {
    auto created = ops.create_exclusive(partial, 0666);
    if (!created) return created.failure();
    fd = std::move(*created);
  } else {
    fd.reset(::open(partial.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return fail(errno_failure_text());
  }
  auto size = file_size(fd.get());
  if (!size) return size.failure();
  if (*size != call.offset) return fail("The file import was interrupted. Choose it again.");
  if (::lseek(fd.get(), 0, SEEK_END) < 0) return fail(errno_failure_text());
  std::size_t done = 0;
  while (done < call.data.size()) {
    const ssize_t n = ::write(fd.get(), call.data.data() + done, call.data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string text = errno_failure_text();
      // Cut a half-written chunk off again, so the file stays as it was before this call and a
      // retry of the same chunk still matches its offset.
      (void)::ftruncate(fd.get(), static_cast<off_t>(call.offset));
      return fail(text);
    }
    done += static_cast<std::size_t>(n);
  }
  return std::string();
}

Result<std::string> finish_import(const fs::path& folder, const fs::path& partial, const ImportCall& call,
                                  platform::FileOps& ops) {
  struct stat info {};
  if (::stat(partial.c_str(), &info) != 0) return fail(errno_failure_text());
  if (static_cast<std::uint64_t>(info.st_size) != call.total) return fail(kChangedDuringImport);
  auto hash = hash_file(partial);
  if (!hash) return hash.failure();
  if (*hash != *call.finish) return fail(kChangedDuringImport);
  {
    UniqueFd fd(::open(partial.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(errno_failure_text());
    if (::fsync(fd.get()) != 0) return fail(errno_failure_text());
  }
  if (!ops.hard_link_no_replace(partial, folder / call.name)) {
    return fail("This file already exists. Choose it again to keep a separate copy.");
  }
  if (::unlink(partial.c_str()) != 0) return fail(errno_failure_text());
  return "_assets/files/" + call.id + "/" + call.name;
}

Result<AttachmentRecord> list_record(const fs::path& canonical_vault, const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return fail(errno_failure_text());
  std::string relative = vault::to_utf8_lossy(file.lexically_relative(canonical_vault).native());
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  AttachmentRecord record;
  record.mime_type = mime(relative);
  record.path = std::move(relative);
  record.size_bytes = static_cast<std::uint64_t>(info.st_size);
  return record;
}

// Depth first, each folder's entries in the order the file system gives them.
Status<> walk_assets(const fs::path& canonical_vault, const fs::path& folder,
                     std::vector<AttachmentRecord>& out) {
  std::error_code ec;
  fs::directory_iterator entry(folder, ec);
  for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
    const fs::path path = entry->path();
    if (path.filename().native().starts_with(".")) continue;
    std::error_code kind_ec;
    const auto kind = entry->symlink_status(kind_ec);
    if (kind_ec) continue;
    if (fs::is_directory(kind)) {
      if (auto walked = walk_assets(canonical_vault, path, out); !walked) return walked;
    } else if (fs::is_regular_file(kind)) {
      auto record = list_record(canonical_vault, path);
      if (!record) return record.failure();
      out.push_back(std::move(*record));
    }
  }
  return ok_status();
}

// One mutex per import id, alive while some call of that import holds it.
std::shared_ptr<std::mutex> import_lock(const std::string& id) {
  static std::mutex table_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>> table;
  std::lock_guard guard(table_mutex);
  std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<std::mutex>& slot = table[id];
  auto lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    slot = lock;
  }
  return lock;
}

}  // namespace

Result<std::string> attachment_import(const fs::path& vault, const ImportCall& call, platform::FileOps& ops) {
  if (!valid_call(call)) return fail(kInvalidImportText);
  const auto lock = import_lock(call.id);
  std::lock_guard serialised(*lock);
  std::error_code ec;
  const fs::path canonical_vault = fs::canonical(vault, ec);
  if (ec) return fail(os_error_text(ec.value()));
  auto built = import_folder(canonical_vault, call.id);
  if (!built) return built.failure();
  const fs::path folder = fs::canonical(*built, ec);
  if (ec) return fail(os_error_text(ec.value()));
  if (!platform::path_is_within(canonical_vault, folder)) return fail("Attachment is outside this vault");

  const fs::path partial = folder / (".noteloom-" + call.id + ".partial");
  if (call.cancel) {
    ::unlink(partial.c_str());
    return std::string();
  }
  if (!call.finish) return write_chunk(partial, call, ops);
  return finish_import(folder, partial, call, ops);
}

Json to_json(const AttachmentRecord& record) {
  return Json{{"mime_type", record.mime_type}, {"path", record.path}, {"size_bytes", record.size_bytes}};
}

Result<std::vector<AttachmentRecord>> attachment_list(const fs::path& vault) {
  std::error_code ec;
  const fs::path canonical_vault = fs::canonical(vault, ec);
  if (ec) return fail(os_error_text(ec.value()));
  const fs::path root = canonical_vault / "_assets";
  if (!fs::exists(root, ec)) return std::vector<AttachmentRecord>{};
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return fail(os_error_text(ec.value()));
  if (!platform::path_is_within(canonical_vault, canonical_root))
    return fail("Attachment directory is outside this vault");
  std::vector<AttachmentRecord> records;
  if (auto walked = walk_assets(canonical_vault, root, records); !walked) return walked.failure();
  return records;
}

Result<AttachmentRecord> attachment_info(const fs::path& vault, std::string_view attachment_path) {
  auto path = resolved(vault, attachment_path);
  if (!path) return path.failure();
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) return fail(errno_failure_text());
  AttachmentRecord record;
  record.mime_type = mime(attachment_path);
  record.path = vault::to_utf8_lossy(path->native());
  record.size_bytes = static_cast<std::uint64_t>(info.st_size);
  return record;
}

}  // namespace noteloom::attachment_files

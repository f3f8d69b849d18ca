// The attachment store: the chunked import of a file the user picked into "_assets/files/<id>/",
// and the list and details of the vault's attachments.
//
// An import exists only as its hidden partial file "_assets/files/<id>/.noteloom-<id>.partial":
// the first chunk (offset 0) creates it, each chunk of at most 1 MiB is appended where the file
// ends (the offset must equal its size, which keeps chunks in order), and the finish checks the
// size and the SHA-256 from disk, flushes it and hard-links it to its final name, which never
// replaces a file. A cancel deletes the partial file. Nothing is kept in memory between calls.
//
//   attachment_import(vault, {id, "a.pdf", total, 0, chunk, std::nullopt, false});   // ""
//   attachment_import(vault, {id, "a.pdf", total, total, {}, sha256_hex, false});  //
//   "_assets/files/<id>/a.pdf"
//
// Threading: any thread. Calls of one import are serialised by a lock on its id, so a chunk never
// races another chunk, the finish or a cancel of the same import; calls for different ids touch
// different folders and run side by side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "platform/file_ops.h"

namespace noteloom::attachment_files {

inline constexpr std::uint64_t kMaxAttachmentBytes = 512ull * 1024 * 1024;
inline constexpr std::uint64_t kMaxChunkBytes = 1024ull * 1024;
// The refusal of a call whose id, name, total or chunk size is out of bounds.
inline constexpr const char* kInvalidImportText = "Choose a valid file no larger than 512 MiB.";

// One call of an import. `id`, `name` and `total` are the same in every call of one import.
struct ImportCall {
  std::string id;    // 36 bytes of hexadecimal digits and "-"
  std::string name;  // the final file name: 1 to 200 bytes, no leading ".", no "/", "\" or control
  std::uint64_t total = 0;
  std::uint64_t offset = 0;
  std::span<const std::uint8_t> data;
  std::optional<std::string> finish;  // the expected SHA-256 (lower-case hex) on the finish call
  bool cancel = false;
};

// "" after a written chunk or a cancel; the vault-relative path of the attachment after a finish.
Result<std::string> attachment_import(const std::filesystem::path& vault, const ImportCall& call,
                                      platform::FileOps& ops = platform::default_file_ops());

struct AttachmentRecord {
  std::string mime_type;
  std::string path;  // vault-relative in a list; absolute and canonical from attachment_info
  std::uint64_t size_bytes = 0;
};

// {"mime_type", "path", "size_bytes"}: keys in alphabetical order.
Json to_json(const AttachmentRecord& record);

// Every regular file under "_assets" (not only "_assets/files"), depth first in the order the
// file system lists them; hidden names and everything below a hidden folder are left out, and
// symbolic links are neither listed nor followed. A vault without "_assets" gives an empty list.
Result<std::vector<AttachmentRecord>> attachment_list(const std::filesystem::path& vault);

// The details of one downloaded attachment, its path resolved safely inside the vault.
Result<AttachmentRecord> attachment_info(const std::filesystem::path& vault,
                                         std::string_view attachment_path);

}  // namespace noteloom::attachment_files

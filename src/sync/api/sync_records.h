// The cloud service's sync replies: the change feed, a page, a file, and the replies to a page
// write, a delete and a folder move.
//
// Records are read strictly from 2xx bodies (see strict_json.h). FolderMoveResponse is also kept
// by the sync engine as stored JSON text beside a pending folder move and read back from it.
// Field order below is the declared member order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace noteloom::sync {

// One entry of the account's change feed. Every field is settable by code: the sync engine also
// builds "write" events (with an empty created_at) for the files of a folder move.
struct VaultEvent {
  std::int64_t seq = 0;
  std::string op;  // "write" or "delete" in use; any text is read
  std::string path;
  std::optional<std::string> content_hash;
  std::optional<std::string> device_id;
  std::optional<std::string> origin;
  std::string created_at;

  static Result<VaultEvent> from_json(const Json& value);
  bool operator==(const VaultEvent&) const = default;
};

// One page of the change feed after the requested position.
struct ChangesResponse {
  std::vector<VaultEvent> events;
  std::int64_t next_cursor = 0;
  std::int64_t head = 0;
  bool has_more = false;

  static Result<ChangesResponse> from_json(const Json& value);
};

// The cloud's copy of one page; not the vault's own PageContent.
namespace api {
struct PageContent {
  std::optional<std::string> document_id;
  std::string path;
  std::string title;
  std::string area;
  std::string type;
  std::string content;
  std::string content_hash;
  std::string confidence;
  std::vector<std::string> tags;
  std::string created_at;
  std::string updated_at;

  static Result<PageContent> from_json(const Json& value);
  bool operator==(const PageContent&) const = default;
};
}  // namespace api

struct PageResponse {
  api::PageContent page;

  static Result<PageResponse> from_json(const Json& value);
};

// The cloud's copy of one attachment; its bytes are Base64 (RFC 4648, standard alphabet, padded).
struct FileContent {
  std::string path;
  std::string content_base64;
  std::string content_hash;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size_bytes;

  static Result<FileContent> from_json(const Json& value);
  bool operator==(const FileContent&) const = default;
};

struct FileResponse {
  FileContent file;

  static Result<FileResponse> from_json(const Json& value);
};

struct WriteResponse {
  bool success = false;
  std::string path;
  std::string content_hash;
  std::int64_t seq = 0;

  static Result<WriteResponse> from_json(const Json& value);
};

struct DeleteResponse {
  bool success = false;
  std::int64_t seq = 0;

  static Result<DeleteResponse> from_json(const Json& value);
};

struct FolderMovedFile {
  std::string from;
  std::string to;
  std::optional<std::string> content_hash;

  static Result<FolderMovedFile> from_json(const Json& value);
  bool operator==(const FolderMovedFile&) const = default;
};

struct FolderMoveResponse {
  std::vector<FolderMovedFile> moves;  // may be empty
  std::int64_t seq = 0;

  static Result<FolderMoveResponse> from_json(const Json& value);
  bool operator==(const FolderMoveResponse&) const = default;

  // The stored text: compact JSON {"moves":[{"from":…,"to":…,"content_hash":…|null},…],"seq":N}.
  // Never fails. Text that is not valid UTF-8 (it cannot come from a parsed reply) has its invalid
  // bytes replaced by U+FFFD, since JSON cannot carry them.
  std::string to_stored_text() const;
  // Reads stored text by the same rules as a reply body; the error is the JSON reader's message.
  static Result<FolderMoveResponse> from_stored_text(std::string_view text);
};

}  // namespace noteloom::sync

// The staged metadata of a rich save: its size rule, the check of its rich companion against the
// save, and the two reductions that the lifecycle and file operations compare and derive with.
//
// Staged metadata is any JSON value whose compact text is at most 200,000 bytes. That text is the
// JSON writer's: object members in ascending byte order of their keys, no white space, UTF-8 as it
// is (U+007F included), the quotation mark and backslash escaped, and characters below U+0020 as
// \b \t \n \f \r or \u00xx. Its member `rich`, when present, is the rich companion snapshot.
//
//   auto text = compact_metadata(metadata);              // the bytes counted against the limit
//   bool ok = companion_matches(metadata, document_id, markdown);
//   bool same = companion_matches(CompactMetadata{*text}, document_id, markdown);
//   Json same = comparable_metadata(receipt_metadata);   // rich.baseRevision dropped
//
// Everything here is pure and thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

inline constexpr std::size_t kMaxStagedContentBytes = 1'000'000;
inline constexpr std::size_t kMaxStagedMetadataBytes = 200'000;

// The compact JSON text of `metadata`; the decode kind when a text in it is not valid UTF-8.
SyncResult<std::string> compact_metadata(const Json& metadata);

// Staged metadata already in its compact text, as the IPC reader writes a command's arguments
// (argument_text.h): a stage then neither builds nor writes a tree of it.
struct CompactMetadata {
  std::string_view text;
};

// True without a member `rich`. With one (JSON null included), true only when `rich` is an object
// whose `documentId`, `sourceMarkdown` and `sourceHash` are strings equal to `document_id`,
// `content` and the SHA-256 hex of `content`.
bool companion_matches(const Json& metadata, std::string_view document_id, std::string_view content);
// The same for metadata given as its compact text. REQUIRES: `metadata.text` is the compact text
// of a JSON value (compact_metadata() or the IPC reader wrote it).
bool companion_matches(CompactMetadata metadata, std::string_view document_id, std::string_view content);

// A copy of `metadata` whose `rich`, when it is an object, lacks `baseRevision`: a new base
// revision alone never makes two metadata values differ.
Json comparable_metadata(const Json& metadata);

// A copy of `metadata` for a document that a copy or move produces. When it has a member `rich`
// (null read as an empty object): `rich.documentId` and `rich.baseRevision` are set to the given
// ids; with `fresh`, `rich.comments` becomes empty and `rich.detached`, when an array, keeps only
// the items whose `previousNode` is present and not null, each object item without `comment`.
// A `rich` of any other type is left as it is.
Json file_metadata(const Json& metadata, std::string_view document_id, std::string_view base_revision_id,
                   bool fresh);

}  // namespace noteloom::sync::document_bundles

// Staging a rich save: the rich editor's Markdown and metadata become the record's staged save,
// a history row and, when page and record are as the journal left them, the page file itself.
//
//   auto record = stage(vault, "user-1", "notes/a.md", markdown, metadata, idempotency_key);
//
// A stage that finds the page changed behind the journal (missing, or bytes that are neither the
// recorded `diskHash` nor a projection that landed before a crash could record it), or a record
// in "conflict", "moved", "projecting" or "trashed", or a lifecycle operation under way, still
// commits the staged save but sets "conflict" and leaves the page file alone: both versions are
// kept for review. Otherwise the record becomes "pending" and the page is projected.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/json.h"
#include "platform/file_ops.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"
#include "sync/document_bundles/staged_metadata.h"

namespace noteloom::sync::document_bundles {

inline constexpr const char* kStageConflictSentence =
    "A local, remote, or document operation changed. Both versions are retained; no projection was "
    "overwritten.";

// A staged record: its status ("pending" or "conflict") and its compact encoding, the text the
// journal stored and the command answers with.
struct StagedRecord {
  std::string status;
  std::string compact;
};

// Stages `content` and `metadata` under `key` (UUID text) on the record of `path` of account
// `actor`. Holds WRITE_LOCK for its whole run (REQUIRES: the thread does not hold it) and makes no
// network request. Writes nothing before its transaction; a failure after the commit (the
// projection or the record write after it) leaves the staged save "pending" with the previous
// `diskHash`. `ops` carries the projection's file steps.
SyncResult<StagedRecord> stage_record(const std::filesystem::path& vault, std::string_view actor,
                                      std::string_view path, const std::string& content, const Json& metadata,
                                      std::string_view key,
                                      platform::FileOps& ops = platform::default_file_ops());

// The same with the metadata already in its compact text.
SyncResult<StagedRecord> stage_record(const std::filesystem::path& vault, std::string_view actor,
                                      std::string_view path, const std::string& content,
                                      CompactMetadata metadata, std::string_view key,
                                      platform::FileOps& ops = platform::default_file_ops());

// The same, answering the record as a value.
SyncResult<DocumentBundle> stage(const std::filesystem::path& vault, std::string_view actor,
                                 std::string_view path, const std::string& content, const Json& metadata,
                                 std::string_view key, platform::FileOps& ops = platform::default_file_ops());

}  // namespace noteloom::sync::document_bundles

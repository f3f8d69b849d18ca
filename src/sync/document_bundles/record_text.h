// A journal record held as its compact text, for the stage: the members a stage decides by, read
// out, and every other member kept as the text it was stored as, to be written back unchanged.
//
// A rich page's record carries its Markdown two or three times over and, in its staged metadata,
// a companion snapshot of thousands of small objects. A stage replaces only the staged save and a
// few short members, so reading the rest into trees and writing them out again is wasted work:
// a stored row that is already exactly the record's compact encoding (document_bundle.h) is taken
// as it is; any other row is read in full, with every refusal of DocumentBundle::read, and
// encoded anew first. Either way the text written back is byte for byte what encoding the record
// would give.
//
//   auto stored = RecordText::read(std::move(payload));
//   if (!stored) return stored.failure();
//   auto staged = stored->staged(version, stored->disk_hash(), "pending", std::nullopt, content,
//                                metadata_text, key);
//   if (!staged) return staged.failure();
//   staged->set_disk_hash(sha256_hex(content));
//
// Plain values; nothing here is shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

class StagedText;

class RecordText {
 public:
  // The record in `payload`, a stored row. Errors are those of DocumentBundle::read (decode kind).
  static SyncResult<RecordText> read(std::string payload);

  // Keeps `record` for a while, so that a read of a row holding exactly its text takes it as it is
  // instead of reading the text again: the next stage of a page reads back the row its last stage
  // wrote, and reading a rich page's record is a sizeable part of a stage. Thread-safe.
  static void remember(RecordText record);

  const std::string& actor_id() const { return actor_id_; }
  const std::string& document_id() const { return document_id_; }
  const std::string& path() const { return path_; }
  const std::string& disk_hash() const { return disk_hash_; }
  const std::string& status() const { return status_; }
  std::int64_t version() const { return version_; }
  bool has_lifecycle() const { return has_lifecycle_; }

  // The text the record wants on its page (projection_recovery.h): the staged save's content,
  // else the revision's `content` when that is a JSON string.
  std::optional<std::string> wanted_page_text() const;

  // The record's compact encoding with `version`, `diskHash`, `status` and `error` as given and
  // `pending` set to the staged save {version, content, metadata, idempotencyKey}, where
  // `metadata_text` is the metadata's compact text. The decode kind, as the encoder reports it,
  // when `content` is not valid UTF-8.
  SyncResult<StagedText> staged(std::int64_t version, std::string_view disk_hash, std::string_view status,
                                const std::optional<std::string>& error, const std::string& content,
                                std::string_view metadata_text, std::string_view key) const;

 private:
  friend class StagedText;
  struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
  };

  // The record when `payload` is its compact encoding, which it then takes over; else none, and
  // `payload` is left as it was.
  static std::optional<RecordText> from_compact(std::string& payload);
  // The remembered record whose text is `payload`, if any.
  static std::optional<RecordText> recall(const std::string& payload);
  std::string_view text(Span span) const {
    return std::string_view(payload_).substr(span.begin, span.end - span.begin);
  }

  std::string payload_;
  std::string actor_id_;
  std::string document_id_;
  std::string path_;
  std::string disk_hash_;
  std::string status_;
  std::int64_t version_ = 0;
  bool has_lifecycle_ = false;
  Span head_;             // from the opening brace to the end of `revision`'s value
  Span revision_;         // `revision`'s value
  Span pending_content_;  // the staged save's content, quoted; empty without a staged save
  Span middle_;           // from the comma before `inflight` to the end of `completedLifecycle`'s value
  Span tail_;             // from the comma before `remote` to the end
};

// A staged record's compact encoding, whose `diskHash` can still change, with the record it encodes.
class StagedText {
 public:
  const std::string& text() const& { return record_.payload_; }
  std::string text() && { return std::move(record_.payload_); }
  // The record, read from how the text was put together rather than from the text.
  const RecordText& record() const { return record_; }

  // Sets `diskHash`. REQUIRES: `hex` is plain ASCII without quotation marks or backslashes.
  void set_disk_hash(std::string_view hex);
  // Where `diskHash`'s value, quoted, lies in the text, and that text.
  std::size_t disk_hash_at() const { return disk_hash_at_; }
  std::string_view quoted_disk_hash() const {
    return std::string_view(text()).substr(disk_hash_at_, disk_hash_size_);
  }

 private:
  friend class RecordText;
  RecordText record_;
  std::size_t disk_hash_at_ = 0;  // where the quoted value starts
  std::size_t disk_hash_size_ = 0;
};

}  // namespace noteloom::sync::document_bundles

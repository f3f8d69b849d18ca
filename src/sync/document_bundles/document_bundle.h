// The rich-document journal record (DocumentBundle) and its nested records, with their three JSON
// encodings and the strict reader.
//
// Encodings:
//   compact  — the stored row, history rows and command results: keys in declaration order,
//              no whitespace, every key always written (absent parts as null);
//   indented — the same keys and order, two-space indentation (import recovery files);
//   embedded — as a JSON value inside another document: keys sorted by bytes like any object.
// JSON values the record holds (revision, remote, metadata, request, receipt) are Json objects,
// whose members are kept sorted by key bytes at every depth, so their received order is not kept.
//
// Reading refuses a duplicate key (at any depth), trailing text, a missing required key and a
// value of the wrong type; unknown keys of the records themselves are skipped.
//
//   auto bundle = DocumentBundle::read("{...}");
//   if (!bundle) return bundle.failure();  // SyncError of the decode kind
//   std::string row = bundle->compact();
//
// Records are plain values; nothing here is shared between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "sync/api/sync_error.h"

namespace noteloom::sync::document_bundles {

// A staged save that has not been sent yet.
struct PendingBundle {
  std::int64_t version = 0;
  std::string content;
  Json metadata;
  std::string idempotency_key;

  bool operator==(const PendingBundle&) const = default;
};

// A save sent to the documents service and not yet acknowledged.
struct InflightBundle {
  std::int64_t version = 0;
  Json request;

  bool operator==(const InflightBundle&) const = default;
};

// A Trash, restore, copy or move operation under way.
struct LifecycleOperation {
  std::string kind;  // "trash", "restore", "copy" or "move"
  Json request;
  std::int64_t version = 0;
  std::string disk_hash;
  std::string archive_key;
  Json receipt;  // null until the service answered

  bool operator==(const LifecycleOperation&) const = default;
};

// The last such operation that finished.
struct LifecycleCompletion {
  std::string kind;
  Json request;
  Json receipt;

  bool operator==(const LifecycleCompletion&) const = default;
};

// The journal record of one rich page.
struct DocumentBundle {
  std::string actor_id;
  std::string owner_id;
  std::string document_id;
  std::string path;
  Json revision;
  std::int64_t version = 0;
  std::string disk_hash;
  std::optional<PendingBundle> pending;
  std::optional<InflightBundle> inflight;
  std::vector<std::string> acknowledged_revision_ids;
  std::optional<LifecycleOperation> lifecycle;
  std::optional<LifecycleCompletion> completed_lifecycle;
  std::string status;
  std::optional<std::string> error;
  Json remote;  // null when there is nothing kept for review

  bool operator==(const DocumentBundle&) const = default;

  // Reads one record from text (surrounding whitespace allowed). Errors are the decode kind.
  static SyncResult<DocumentBundle> read(std::string_view text);
  // Reads one record from an already parsed value (an array element of a command reply, say).
  static SyncResult<DocumentBundle> from_json(const Json& value);
  // The same, taking the value's large members over; `value` is left in a moved-from state.
  static SyncResult<DocumentBundle> read_parsed(Json& value);

  // Fails (decode kind) only when a text is not valid UTF-8.
  SyncResult<std::string> compact() const;
  SyncResult<std::string> indented() const;
  // The record as a JSON value with sorted keys, for placing inside another document.
  Json embedded() const;
};

}  // namespace noteloom::sync::document_bundles

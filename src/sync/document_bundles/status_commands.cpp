// The commands that read, push and replace a rich page's record: document_bundle_status,
// document_bundle_flush, document_bundle_adopt and document_bundle_recover.
//
// status reads the record and takes no run lock. flush runs one whole sync pass (which takes the
// run lock itself, so it waits for a running pass and then runs its own) and reads the record
// after it. adopt and recover hold the run lock from the first session check until their journal
// function has returned, across the GET of the cloud document, so no pass can change the record
// between that read and the write it leads to.
#include <cstdint>
#include <optional>
#include <string>

#include "lib/command.h"
#include "sync/document_bundles/adoption.h"
#include "sync/document_bundles/cloud_recovery.h"
#include "sync/document_bundles/command_frame.h"
#include "sync/document_bundles/journal_store.h"

namespace noteloom::sync::document_bundles {
namespace {

// The arguments every one of these commands starts with.
struct PageArgs {
  std::string vault_path;
  std::string actor;
  std::string path;
};

Result<PageArgs> page_args(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto actor = call.required<std::string>("expectedActor");
  if (!actor) return actor.failure();
  auto path = call.required<std::string>("path");
  if (!path) return path.failure();
  return PageArgs{std::move(*vault_path), std::move(*actor), std::move(*path)};
}

CommandReply document_bundle_status(const CommandCall& call) {
  auto args = page_args(call);
  if (!args) return args.failure();
  return bundle_reply([&]() -> SyncResult<std::optional<DocumentBundle>> {
    auto frame = BundleCommandFrame::open(args->vault_path, args->actor);
    if (!frame) return frame.failure();
    return cached(frame->vault(), args->actor, args->path);
  }());
}

CommandReply document_bundle_flush(const CommandCall& call) {
  auto args = page_args(call);
  if (!args) return args.failure();
  return bundle_reply([&]() -> SyncResult<std::optional<DocumentBundle>> {
    auto frame = BundleCommandFrame::open(args->vault_path, args->actor);
    if (!frame) return frame.failure();
    // The report is dropped: per-page problems reach the caller through the records.
    if (auto report = frame->engine().run_once(); !report) return report.failure();
    if (auto same = frame->recheck(); !same) return same.failure();
    return cached(frame->vault(), args->actor, args->path);
  }());
}

CommandReply document_bundle_adopt(const CommandCall& call) {
  auto args = page_args(call);
  if (!args) return args.failure();
  auto document_id = call.required<std::string>("documentId");
  if (!document_id) return document_id.failure();
  auto expected_hash = call.required<std::string>("expectedHash");
  if (!expected_hash) return expected_hash.failure();
  return bundle_reply([&]() -> SyncResult<DocumentBundle> {
    auto frame = BundleCommandFrame::open(args->vault_path, args->actor);
    if (!frame) return frame.failure();
    auto run = frame->engine().lock_run();
    // The client's route check refuses an id that is no UUID before anything is sent.
    auto resolved = frame->engine().client().documents_request("GET", "/" + *document_id, nullptr);
    if (!resolved) return resolved.failure();
    if (auto same = frame->recheck(); !same) return same.failure();
    return adopt_remote(frame->vault(), args->actor, args->path, *expected_hash, *resolved);
  }());
}

CommandReply document_bundle_recover(const CommandCall& call) {
  auto args = page_args(call);
  if (!args) return args.failure();
  auto expected_version = call.required<std::int64_t>("expectedVersion");
  if (!expected_version) return expected_version.failure();
  auto expected_disk_hash = call.required<std::string>("expectedDiskHash");
  if (!expected_disk_hash) return expected_disk_hash.failure();
  return bundle_reply([&]() -> SyncResult<DocumentBundle> {
    auto frame = BundleCommandFrame::open(args->vault_path, args->actor);
    if (!frame) return frame.failure();
    auto run = frame->engine().lock_run();
    auto record = cached(frame->vault(), args->actor, args->path);
    if (!record) return record.failure();
    if (!*record) return fail(SyncError::other("Missing rich journal."));
    auto resolved = frame->engine().client().documents_request("GET", "/" + (*record)->document_id, nullptr);
    if (!resolved) return resolved.failure();
    if (auto same = frame->recheck(); !same) return same.failure();
    return recover_cloud(frame->vault(), args->actor, args->path, *expected_version, *expected_disk_hash,
                         *resolved);
  }());
}

const CommandRegistration kStatusCommands{{
    {"document_bundle_status", CommandMode::kAsync, document_bundle_status},
    {"document_bundle_flush", CommandMode::kAsync, document_bundle_flush},
    {"document_bundle_adopt", CommandMode::kAsync, document_bundle_adopt},
    {"document_bundle_recover", CommandMode::kAsync, document_bundle_recover},
}};

}  // namespace
}  // namespace noteloom::sync::document_bundles

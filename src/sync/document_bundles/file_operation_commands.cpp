// The command document_bundle_file_operation: copies or moves a rich page to another vault path
// through the documents service and answers the destination's record.
//
// A call with the same kind, destination and key as an operation already recorded on the source
// resumes it; one matching the source's last finished operation answers that operation's
// destination without a request. The engine's run lock is held from the first session check to
// the answer, so no sync pass (whose journal step would also send the operation) runs in between.
#include <cstdint>
#include <string>

#include "lib/command.h"
#include "sync/document_bundles/command_frame.h"
#include "sync/document_bundles/file_operation.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle.h"

namespace noteloom::sync::document_bundles {
namespace {

struct FileOperationCall {
  std::string actor;
  std::string path;
  std::string kind;
  std::string destination;
  std::int64_t expected_version = 0;
  std::string key;

  // Whether `request` (with `kind`) is this call's operation: same kind, key and destination.
  bool names(std::string_view recorded_kind, const Json& request) const {
    return recorded_kind == kind && text_member(request, "idempotencyKey") == key &&
           text_member(request, "path") == destination;
  }
};

// The destination of an operation that finished before, as long as nothing changed it since.
SyncResult<DocumentBundle> finished_result(const std::filesystem::path& vault, const FileOperationCall& call,
                                           const LifecycleCompletion& completed) {
  auto destination = cached(vault, call.actor, call.destination);
  if (!destination) return destination.failure();
  if (!*destination) return fail(SyncError::other("The operation result needs recovery."));
  const DocumentBundle& record = **destination;
  if (member(record.revision, "id") != member(member(completed.receipt, "revision"), "id") ||
      record.status != "clean") {
    return fail(SyncError::other("Newer result edits were kept. Open its current protected document."));
  }
  return record;
}

SyncResult<DocumentBundle> run_file_operation(const std::string& vault_path, const FileOperationCall& call) {
  auto frame = BundleCommandFrame::open(vault_path, call.actor);
  if (!frame) return frame.failure();
  auto run = frame->engine().lock_run();
  const std::filesystem::path& vault = frame->vault();

  auto source = cached(vault, call.actor, call.path);
  if (!source) return source.failure();
  const auto& record = *source;
  if (record && record->completed_lifecycle &&
      call.names(record->completed_lifecycle->kind, record->completed_lifecycle->request)) {
    return finished_result(vault, call, *record->completed_lifecycle);
  }
  const bool resumed =
      record && record->lifecycle && call.names(record->lifecycle->kind, record->lifecycle->request);
  if (!resumed) {
    auto begun = begin_file_operation(vault, call.actor, call.path, call.kind, call.destination,
                                      call.expected_version, call.key);
    if (!begun) return begun.failure();
  }
  auto finished = sync_lifecycle(vault, call.actor, call.path, frame->engine().client());
  if (!finished) return finished.failure();
  if (auto same = frame->recheck(); !same) return same.failure();
  return finished;
}

CommandReply document_bundle_file_operation(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto actor = call.required<std::string>("expectedActor");
  if (!actor) return actor.failure();
  auto path = call.required<std::string>("path");
  if (!path) return path.failure();
  auto kind = call.required<std::string>("kind");
  if (!kind) return kind.failure();
  auto destination = call.required<std::string>("destination");
  if (!destination) return destination.failure();
  auto expected_version = call.required<std::int64_t>("expectedVersion");
  if (!expected_version) return expected_version.failure();
  auto key = call.required<std::string>("idempotencyKey");
  if (!key) return key.failure();
  return bundle_reply(run_file_operation(
      *vault_path, FileOperationCall{*actor, *path, *kind, *destination, *expected_version, *key}));
}

const CommandRegistration kFileOperationCommands{{
    {"document_bundle_file_operation", CommandMode::kAsync, document_bundle_file_operation},
}};

}  // namespace
}  // namespace noteloom::sync::document_bundles

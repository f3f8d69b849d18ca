// The command document_bundle_lifecycle: begins a Trash or restore of a rich page and sends it.
//
// It holds the engine's run lock from before begin until after the second session check, so no
// sync pass (whose journal step would also send the operation) runs in between. A failed send
// comes after begin recorded the operation: the caller sees the error while the record stays
// "trashing" or "restoring" (or "conflict") for the next journal cloud pass.
//
// The same call sent again (same kind and key), after its answer was lost, resumes the recorded
// operation instead of beginning it a second time, and answers the record without a request once
// the operation has finished. Another key while an operation is recorded is still refused.
#include <cstdint>
#include <string>

#include "lib/command.h"
#include "sync/document_bundles/command_frame.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle.h"

namespace noteloom::sync::document_bundles {
namespace {

bool same_operation(std::string_view kind, std::string_view key, std::string_view recorded_kind,
                    const Json& request) {
  return recorded_kind == kind && text_member(request, "idempotencyKey") == key;
}

CommandReply document_bundle_lifecycle(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto actor = call.required<std::string>("expectedActor");
  if (!actor) return actor.failure();
  auto path = call.required<std::string>("path");
  if (!path) return path.failure();
  auto kind = call.required<std::string>("kind");
  if (!kind) return kind.failure();
  auto expected_version = call.required<std::int64_t>("expectedVersion");
  if (!expected_version) return expected_version.failure();
  auto key = call.required<std::string>("idempotencyKey");
  if (!key) return key.failure();

  auto record = [&]() -> SyncResult<DocumentBundle> {
    auto frame = BundleCommandFrame::open(*vault_path, *actor);
    if (!frame) return frame.failure();
    auto run = frame->engine().lock_run();
    auto cached_record = cached(frame->vault(), *actor, *path);
    if (!cached_record) return cached_record.failure();
    const auto& stored = *cached_record;
    if (stored && stored->completed_lifecycle &&
        same_operation(*kind, *key, stored->completed_lifecycle->kind,
                       stored->completed_lifecycle->request)) {
      return *stored;
    }
    if (!(stored && stored->lifecycle &&
          same_operation(*kind, *key, stored->lifecycle->kind, stored->lifecycle->request))) {
      auto begun = begin_lifecycle(frame->vault(), *actor, *path, *kind, *expected_version, *key);
      if (!begun) return begun.failure();
    }
    auto synced = sync_lifecycle(frame->vault(), *actor, *path, frame->engine().client());
    if (!synced) return synced.failure();
    if (auto same = frame->recheck(); !same) return same.failure();
    return synced;
  }();
  return bundle_reply(record);
}

const CommandRegistration kLifecycleCommands{{
    {"document_bundle_lifecycle", CommandMode::kAsync, document_bundle_lifecycle},
}};

}  // namespace
}  // namespace noteloom::sync::document_bundles

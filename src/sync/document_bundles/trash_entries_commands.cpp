// The cloud Trash commands: document_bundle_trash_entries lists the records the local recovery
// dialog offers; document_bundle_restore_trash brings a document back from the account's cloud
// Trash to the path it had, also when the vault has no record for it.
//
// The restore holds the engine's run lock from its first step to its answer, so no sync pass runs
// between the document request, the import and the restore request. Repeated with the same key
// and base revision it answers the stored receipt without a request after success, and resumes a
// recorded restore after an interruption. The listing reads the journal only and takes no run lock.
#include <string>

#include "lib/command.h"
#include "sync/api/sync_reply.h"
#include "sync/document_bundles/command_frame.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/lifecycle.h"
#include "sync/document_bundles/trash_entries.h"
#include "sync/document_routes/document_routes.h"

namespace noteloom::sync::document_bundles {
namespace {

// Whether the operation's request was made with this key for this base revision.
bool same_request(const Json& request, const std::string& key, const std::string& base_revision) {
  return text_member(request, "idempotencyKey") == key &&
         text_member(request, "baseRevision") == base_revision;
}

struct RestoreRequest {
  std::string vault_path, actor, path, document_id, base_revision, key;
};

SyncResult<Json> restore_trash(const RestoreRequest& asked) {
  auto frame = BundleCommandFrame::open(asked.vault_path, asked.actor);
  if (!frame) return frame.failure();
  auto run = frame->engine().lock_run();
  if (!document_routes::valid_export_id(asked.document_id) ||
      !document_routes::valid_revision_id(asked.base_revision) ||
      !document_routes::valid_export_id(asked.key)) {
    return fail(SyncError::other("Invalid protected Trash request."));
  }
  const auto& vault = frame->vault();
  auto existing = cached(vault, asked.actor, asked.path);
  if (!existing) return existing.failure();
  bool resume = false;
  if (*existing) {
    const DocumentBundle& record = **existing;
    if (record.document_id != asked.document_id) {
      return fail(SyncError::other("A different protected document occupies this local path."));
    }
    const auto& done = record.completed_lifecycle;
    if (done && done->kind == "restore" && same_request(done->request, asked.key, asked.base_revision)) {
      return done->receipt;
    }
    const auto& under_way = record.lifecycle;
    resume = under_way && under_way->kind == "restore" &&
             same_request(under_way->request, asked.key, asked.base_revision);
  }

  if (!resume) {
    auto resolved = frame->engine().client().documents_request("GET", "/" + asked.document_id, nullptr);
    if (!resolved) return resolved.failure();
    if (auto same = frame->recheck(); !same) return same.failure();
    auto imported = import_remote_trash(vault, asked.actor, asked.path, asked.document_id,
                                        asked.base_revision, *resolved);
    if (!imported) return imported.failure();
    auto begun = begin_lifecycle(vault, asked.actor, asked.path, "restore", imported->version, asked.key);
    if (!begun) return begun.failure();
  }
  auto restored = sync_lifecycle(vault, asked.actor, asked.path, frame->engine().client());
  if (!restored) return restored.failure();
  if (auto same = frame->recheck(); !same) return same.failure();
  if (!restored->completed_lifecycle) {
    return fail(SyncError::other("The restore receipt is unavailable; its journal was retained."));
  }
  return restored->completed_lifecycle->receipt;
}

CommandReply document_bundle_trash_entries(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto actor = call.required<std::string>("expectedActor");
  if (!actor) return actor.failure();
  auto entries = [&]() -> SyncResult<std::vector<DocumentBundle>> {
    auto frame = BundleCommandFrame::open(*vault_path, *actor);
    if (!frame) return frame.failure();
    return trash_entries(frame->vault(), *actor);
  }();
  return bundle_reply(entries);
}

CommandReply document_bundle_restore_trash(const CommandCall& call) {
  RestoreRequest asked;
  for (auto [key, into] :
       {std::pair{"vaultPath", &asked.vault_path}, std::pair{"expectedActor", &asked.actor},
        std::pair{"path", &asked.path}, std::pair{"documentId", &asked.document_id},
        std::pair{"baseRevision", &asked.base_revision}, std::pair{"idempotencyKey", &asked.key}}) {
    auto value = call.required<std::string>(key);
    if (!value) return value.failure();
    *into = std::move(*value);
  }
  return to_reply(restore_trash(asked));
}

const CommandRegistration kTrashEntriesCommands{{
    {"document_bundle_trash_entries", CommandMode::kAsync, document_bundle_trash_entries},
    {"document_bundle_restore_trash", CommandMode::kAsync, document_bundle_restore_trash},
}};

}  // namespace
}  // namespace noteloom::sync::document_bundles

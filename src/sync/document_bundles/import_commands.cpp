// The command document_bundle_install_import: installs a confirmed import again from the cloud
// copy, for an import whose receipt names the document and revision at the path.
//
// It holds the engine's run lock from the receipt check through the document request to the
// install, so no sync pass runs in between, and repeats the session check after the request.
#include <string>

#include "lib/command.h"
#include "sync/document_bundles/command_frame.h"
#include "sync/document_bundles/import_journal.h"

namespace noteloom::sync::document_bundles {
namespace {

struct InstallRequest {
  std::string vault_path, actor, path, document_id, revision_id;
};

SyncResult<DocumentBundle> install_again(const InstallRequest& asked) {
  auto frame = BundleCommandFrame::open(asked.vault_path, asked.actor);
  if (!frame) return frame.failure();
  auto run = frame->engine().lock_run();
  auto receipt =
      import_receipt_matches(frame->vault(), asked.actor, asked.path, asked.document_id, asked.revision_id);
  if (!receipt) return receipt.failure();
  if (!*receipt) {
    return fail(
        SyncError::other("This document has no confirmed import receipt for the original account and path."));
  }
  // The receipt names a document id that an install checked as UUID text, so it is safe in the path.
  auto answer = frame->engine().client().documents_request("GET", "/" + asked.document_id, nullptr);
  if (!answer) return answer.failure();
  if (auto same = frame->recheck(); !same) return same.failure();
  return install_import(frame->vault(), asked.actor, asked.path, asked.document_id, asked.revision_id,
                        *answer);
}

CommandReply document_bundle_install_import(const CommandCall& call) {
  InstallRequest asked;
  for (auto [key, into] :
       {std::pair{"vaultPath", &asked.vault_path}, std::pair{"expectedActor", &asked.actor},
        std::pair{"path", &asked.path}, std::pair{"documentId", &asked.document_id},
        std::pair{"expectedRevision", &asked.revision_id}}) {
    auto value = call.required<std::string>(key);
    if (!value) return value.failure();
    *into = std::move(*value);
  }
  return bundle_reply(install_again(asked));
}

const CommandRegistration kImportCommands{{
    {"document_bundle_install_import", CommandMode::kAsync, document_bundle_install_import},
}};

}  // namespace
}  // namespace noteloom::sync::document_bundles

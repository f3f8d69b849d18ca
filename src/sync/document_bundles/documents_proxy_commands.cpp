// The commands documents_request and document_asset. Arguments are read before anything else, so
// a missing or mistyped one fails with the shell's argument error.
#include <string>

#include "lib/command.h"
#include "sync/api/sync_reply.h"
#include "sync/document_bundles/documents_proxy.h"

namespace noteloom::sync::document_bundles {
namespace {

CommandReply documents_request_command(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto expected_owner = call.required<std::string>("expectedOwner");
  if (!expected_owner) return expected_owner.failure();
  auto method = call.required<std::string>("method");
  if (!method) return method.failure();
  auto path = call.required<std::string>("path");
  if (!path) return path.failure();
  auto body = call.required<Json>("body");
  if (!body) return body.failure();
  return to_reply(documents_request(*vault_path, *expected_owner, *method, *path, *body));
}

CommandReply document_asset_command(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto expected_actor = call.required<std::string>("expectedActor");
  if (!expected_actor) return expected_actor.failure();
  auto document_id = call.required<std::string>("documentId");
  if (!document_id) return document_id.failure();
  auto revision_id = call.required<std::string>("revisionId");
  if (!revision_id) return revision_id.failure();
  auto hash = call.required<std::string>("hash");
  if (!hash) return hash.failure();
  return to_reply(document_asset(*vault_path, *expected_actor, *document_id, *revision_id, *hash));
}

const CommandRegistration kDocumentsProxyCommands{{
    {"documents_request", CommandMode::kAsync, documents_request_command},
    {"document_asset", CommandMode::kAsync, document_asset_command},
}};

}  // namespace
}  // namespace noteloom::sync::document_bundles

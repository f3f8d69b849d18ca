// The enrolment and staging commands: document_bundle_probe, document_bundle_open and
// document_bundle_stage.
//
// probe and open talk to the documents service, so they hold the engine's run lock from the first
// session check until initialize() has returned (no sync pass, and with it no remote apply, can
// enrol or rewrite the page in between) and repeat the session check after every cloud request.
// stage makes no request and takes no run lock: WRITE_LOCK orders it against a running pass.
#include <optional>
#include <string>

#include "lib/command.h"
#include "lib/reply_text.h"
#include "sync/api/sync_reply.h"
#include "sync/document_bundles/command_frame.h"
#include "sync/document_bundles/enrolment.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/json_members.h"
#include "sync/document_bundles/staging.h"
#include "sync/document_bundles/write_guard.h"
#include "sync/session/session_guards.h"

namespace noteloom::sync::document_bundles {
namespace {

// Pages restored from the cloud Trash land under this word and a space; the probe enrols them.
constexpr std::string_view kRestoredPrefix = "Restored ";

// The Markdown source of a resolved document, when its revision carries one.
std::optional<std::string> revision_content(const Json& resolved) {
  return text_member(member(resolved, "revision"), "content");
}

SyncResult<Json> probe(const std::string& vault_path, const std::string& path) {
  auto guarded = is_protected(vault_path, path);
  if (!guarded) return guarded.failure();
  if (*guarded) return Json(true);
  if (!path.starts_with(kRestoredPrefix)) return Json(false);

  auto owner = publishing_owner(vault_path);
  if (!owner) return owner.failure();
  auto frame = BundleCommandFrame::open(vault_path, *owner);
  if (!frame) return frame.failure();
  auto run = frame->engine().lock_run();
  auto page = frame->engine().client().read_page(path);
  if (!page) return page.failure();
  if (!*page || !(*page)->page.document_id) return Json(false);
  auto resolved =
      frame->engine().client().documents_request("GET", "/" + *(*page)->page.document_id, nullptr);
  if (!resolved) return resolved.failure();
  if (auto same = frame->recheck(); !same) return same.failure();
  auto record = initialize(vault_path, *owner, path, *resolved);
  if (!record) return record.failure();
  return Json(true);
}

SyncResult<DocumentBundle> open(const std::string& vault_path, const std::string& actor,
                                const std::string& path, const std::string& expected) {
  auto frame = BundleCommandFrame::open(vault_path, actor);
  if (!frame) return frame.failure();
  auto run = frame->engine().lock_run();
  const ApiClient& client = frame->engine().client();
  auto page = client.read_page(path);
  if (!page) return page.failure();
  std::optional<std::string> cloud_text;
  if (*page) cloud_text = (*page)->page.content;
  if (auto same = verify_enrollment_source(frame->vault(), path, expected, cloud_text); !same) {
    return same.failure();
  }
  if (auto same = frame->recheck(); !same) return same.failure();

  auto existing = cached(frame->vault(), actor, path);
  if (!existing) return existing.failure();
  if (*existing) {
    if ((*existing)->status == "clean" && text_member((*existing)->revision, "content") == expected) {
      return std::move(**existing);
    }
    return fail(SyncError::other("Reopen this page to review its protected version."));
  }

  auto resolved = client.documents_request("POST", "/resolve", Json{{"path", path}});
  if (!resolved) return resolved.failure();
  if (auto same = frame->recheck(); !same) return same.failure();
  if (auto same = verify_enrollment_source(frame->vault(), path, expected, revision_content(*resolved));
      !same) {
    return same.failure();
  }
  return initialize(frame->vault(), actor, path, *resolved);
}

CommandReply document_bundle_probe(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto path = call.required<std::string>("path");
  if (!path) return path.failure();
  return to_reply(probe(*vault_path, *path));
}

CommandReply document_bundle_open(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto actor = call.required<std::string>("expectedActor");
  if (!actor) return actor.failure();
  auto path = call.required<std::string>("path");
  if (!path) return path.failure();
  auto expected = call.required<std::string>("expectedContent");
  if (!expected) return expected.failure();
  return bundle_reply(open(*vault_path, *actor, *path, *expected));
}

CommandReply document_bundle_stage(const CommandCall& call) {
  auto vault_path = call.required<std::string>("vaultPath");
  if (!vault_path) return vault_path.failure();
  auto actor = call.required<std::string>("expectedActor");
  if (!actor) return actor.failure();
  auto path = call.required<std::string>("path");
  if (!path) return path.failure();
  auto content = call.required<std::string>("content");
  if (!content) return content.failure();
  // As text where the arguments came as text: a companion snapshot is thousands of small objects,
  // costly to build as a tree, write out and free; a tree is read in place.
  auto metadata = call.required<JsonTextArg>("metadata");
  if (!metadata) return metadata.failure();
  auto key = call.required<std::string>("idempotencyKey");
  if (!key) return key.failure();

  auto staged = [&]() -> SyncResult<StagedRecord> {
    auto frame = BundleCommandFrame::open(*vault_path, *actor);
    if (!frame) return frame.failure();
    if (const auto& text = metadata->compact()) {
      return stage_record(frame->vault(), *actor, *path, *content, CompactMetadata{*text}, *key);
    }
    return stage_record(frame->vault(), *actor, *path, *content, metadata->tree(), *key);
  }();
  if (!staged) return fail(staged.error().display_text());
  return prepared_json(std::move(staged->compact));
}

const CommandRegistration kEnrolmentCommands{{
    {"document_bundle_probe", CommandMode::kAsync, document_bundle_probe},
    {"document_bundle_open", CommandMode::kAsync, document_bundle_open},
    {"document_bundle_stage", CommandMode::kAsync, document_bundle_stage, ArgumentForm::kText},
}};

}  // namespace
}  // namespace noteloom::sync::document_bundles

// The frame every journal command shares: the session check that opens it, the engine it works
// on, the repeated check after cloud requests, and the reply that carries a record.
//
//   auto frame = BundleCommandFrame::open(vault_path, expected_actor);   // first step, always
//   if (!frame) return frame.failure();
//   auto run = frame->engine().lock_run();         // commands that talk to the documents service
//   auto page = frame->engine().client().read_page(path);
//   if (auto same = frame->recheck(); !same) return same.failure();
//   ...
//   return bundle_reply(initialize(frame->vault(), ...));
//
// Arguments are read by the command itself with call.required<T>() before the frame opens, so a
// missing or mistyped argument fails with the shell's argument error before anything else runs.
// Replies carry records in their compact encoding, byte for byte as the journal stores them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/command.h"
#include "sync/api/sync_error.h"
#include "sync/document_bundles/document_bundle.h"
#include "sync/engine/engine.h"
#include "sync/session/sync_session.h"

namespace noteloom::sync::document_bundles {

class BundleCommandFrame {
 public:
  // The session check with the command's `vaultPath` and `expectedActor`; its error ends the
  // command unchanged (not connected, "The active account or linked vault changed.", io).
  static SyncResult<BundleCommandFrame> open(std::string vault_path, std::string expected_actor);

  // The same check again, after a cloud request and before the journal is touched.
  Status<SyncError> recheck() const;

  Engine& engine() const { return *session_->engine(); }
  // The engine's vault directory: the vault the journal functions work on.
  const std::filesystem::path& vault() const { return session_->engine()->vault_root(); }
  const std::string& vault_path() const { return vault_path_; }
  const std::string& actor() const { return actor_; }

 private:
  BundleCommandFrame(std::shared_ptr<SyncSession> session, std::string vault_path, std::string actor)
      : session_(std::move(session)), vault_path_(std::move(vault_path)), actor_(std::move(actor)) {}

  std::shared_ptr<SyncSession> session_;
  std::string vault_path_;
  std::string actor_;
};

// A record as the reply: its compact encoding; a failure as its display text.
CommandReply bundle_reply(const SyncResult<DocumentBundle>& record);
// JSON null when there is no record.
CommandReply bundle_reply(const SyncResult<std::optional<DocumentBundle>>& record);
// A JSON array of records in the given order.
CommandReply bundle_reply(const SyncResult<std::vector<DocumentBundle>>& records);

}  // namespace noteloom::sync::document_bundles

/*
 * Guards a journal command with a session check and turns journal results into replies. open()
 * keeps the session together with the two arguments it was checked against, so recheck() can
 * repeat the same check after a request; the bundle_reply() overloads send records as compact text
 * and failures as display text.
 */
#include "sync/document_bundles/command_frame.h"

#include "lib/reply_text.h"
#include "sync/session/session_guards.h"

namespace noteloom::sync::document_bundles {

SyncResult<BundleCommandFrame> BundleCommandFrame::open(std::string vault_path, std::string expected_actor) {
  auto session = native_bundle_session(vault_path, expected_actor);
  if (!session) return session.failure();
  return BundleCommandFrame(std::move(*session), std::move(vault_path), std::move(expected_actor));
}

Status<SyncError> BundleCommandFrame::recheck() const {
  // The session returned here is dropped; the frame keeps using the one from open().
  auto session = native_bundle_session(vault_path_, actor_);
  if (!session) return session.failure();
  return Unit{};
}

CommandReply bundle_reply(const SyncResult<DocumentBundle>& record) {
  if (!record) return fail(record.error().display_text());
  auto text = record->compact();
  if (!text) return fail(text.error().display_text());
  return prepared_json(std::move(*text));
}

CommandReply bundle_reply(const SyncResult<std::optional<DocumentBundle>>& record) {
  if (!record) return fail(record.error().display_text());
  if (!*record) return Json(nullptr);
  return bundle_reply(SyncResult<DocumentBundle>(**record));
}

CommandReply bundle_reply(const SyncResult<std::vector<DocumentBundle>>& records) {
  if (!records) return fail(records.error().display_text());
  std::string text = "[";
  for (const auto& record : *records) {
    auto compact = record.compact();
    // One record that cannot be encoded fails the whole list, so no partial array is sent.
    if (!compact) return fail(compact.error().display_text());
    // A size of 1 is the bare opening bracket, so the first record gets no comma.
    if (text.size() > 1) text += ',';
    text += *compact;
  }
  text += ']';
  return prepared_json(std::move(text));
}

}  // namespace noteloom::sync::document_bundles

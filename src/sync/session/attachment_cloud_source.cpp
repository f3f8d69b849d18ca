// The attachments' cloud source once sync is part of the process: the session slot's linked vault
// and its cloud client, and the session guards for the account check. Failures are the sync
// errors' display texts.
#include <filesystem>
#include <string>
#include <system_error>

#include "attachment_files/cloud_attachment_source.h"
#include "sync/api/sync_error.h"
#include "sync/engine/engine.h"
#include "sync/session/session_guards.h"
#include "sync/session/session_slot.h"
#include "sync/session/sync_session.h"

namespace noteloom::sync {
namespace {

namespace fs = std::filesystem;
using attachment_files::CloudFile;

class SessionCloudSource final : public attachment_files::CloudAttachmentSource {
 public:
  // The session is held until the request ends, so a sign-out meanwhile cannot pull the engine
  // from under it.
  Result<CloudFile> fetch(const std::string& vault_path, const std::string& encoded_path) const override {
    auto session = get_session();
    if (!session) return fail(session.error().display_text());
    const Engine& engine = *(*session)->engine();
    std::error_code ec;
    const fs::path asked = fs::canonical(vault_path, ec);
    if (ec) return fail(SyncError::io(ec).display_text());
    const fs::path linked = fs::canonical(engine.vault_root(), ec);
    if (ec) return fail(SyncError::io(ec).display_text());
    if (asked != linked) return fail(SyncError::other("This folder is not the linked vault").display_text());

    auto file = engine.client().read_file(encoded_path);
    if (!file) return fail(file.error().display_text());
    if (!*file) return fail(SyncError::other("The file is not available in the cloud vault").display_text());
    return CloudFile{std::move((*file)->file.content_base64), std::move((*file)->file.content_hash)};
  }

  Status<> check_account(const std::string& vault_path, const std::string& expected_actor) const override {
    auto session = native_bundle_session(vault_path, expected_actor);
    if (!session) return fail(session.error().display_text());
    return ok_status();
  }
};

const SessionCloudSource source;
const attachment_files::CloudAttachmentSourceRegistration kSessionCloudSource{source};

}  // namespace
}  // namespace noteloom::sync

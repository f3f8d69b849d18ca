#include "sync/session/sync_session.h"

#include "sync/credentials/credential_store.h"
#include "sync/session/applied_notice.h"
#include "sync/state/sync_state.h"

namespace noteloom::sync {
namespace {

// A pass the live channel starts is the same pass a command asks for; its report is only for
// commands, the channel needs to know whether it succeeded.
SyncStatus run_live_pass(const std::shared_ptr<Engine>& engine) {
  auto report = engine->run_once();
  if (!report) return report.failure();
  return Unit{};
}

}  // namespace

SyncSession::SyncSession(std::shared_ptr<Engine> engine)
    : engine_(std::move(engine)), live_(std::make_unique<LiveSync>(LiveOptions{.run_pass = run_live_pass})) {}

SyncResult<std::shared_ptr<SyncSession>> build_session(const std::string& vault_path, AppHandle& app,
                                                       LiveStart live) {
  auto stored = keychain::load_connection();
  if (!stored) return stored.failure();
  if (!*stored) return fail(SyncError::not_connected());
  const auto& [token, connection] = **stored;

  auto state = SyncState::open(vault_path);
  if (!state) return state.failure();
  auto client = ApiClient::create(connection.api_base_url, token);
  if (!client) return client.failure();  // the state closes with its last holder, here

  auto engine = std::make_shared<Engine>(vault_path, std::move(*state), std::move(*client), connection);
  auto session = std::make_shared<SyncSession>(engine);
  // The channel's start returns at once (it only launches its own task), so it runs here rather
  // than in a detached task: a stop that follows can then never overtake the start.
  if (live == LiveStart::kNow) session->live().start(connection, token, engine, make_applied_notice(app));
  return session;
}

}  // namespace noteloom::sync

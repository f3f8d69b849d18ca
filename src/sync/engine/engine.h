// Engine: what the sync side runs on for one linked vault — the vault root, the cloud client, the
// stored connection, the vault's shared sync state and the run lock.
//
// The run lock keeps a sync pass and the journal and import commands that talk to the cloud
// documents service from running over each other. It is taken before the journal's WRITE_LOCK
// wherever both are needed; nothing holding WRITE_LOCK waits for it.
//
// Ownership: shared (std::shared_ptr) by the session, the live channel, running passes and the
// commands that use it. Immutable after construction except for the run lock.
// Threading: the accessors may be used from any thread at once; lock_run() blocks its caller in
// arrival order (FairMutex) and the guard may be held across cloud requests and file work.
#pragma once

#include <filesystem>
#include <memory>

#include "lib/lock_order_mark.h"
#include "sync/api/api_client.h"
#include "sync/credentials/credential_store.h"
#include "sync/engine/fair_mutex.h"
#include "sync/state/sync_state.h"

namespace noteloom::sync {

class Engine {
 public:
  // Takes everything over; cannot fail and does no input or output. The run lock starts free.
  Engine(std::filesystem::path vault_root, std::shared_ptr<SyncState> state, ApiClient client,
         keychain::ConnectionMetadata connection)
      : vault_root_(std::move(vault_root)),
        client_(std::move(client)),
        connection_(std::move(connection)),
        state_(std::move(state)) {}

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The vault directory exactly as the engine was built for it (not canonicalised).
  const std::filesystem::path& vault_root() const { return vault_root_; }
  const ApiClient& client() const { return client_; }
  const keychain::ConnectionMetadata& connection() const { return connection_; }
  const std::shared_ptr<SyncState>& state() const { return state_; }

  // Waits for the run lock in arrival order; released when the guard goes away. The run lock
  // comes before the journal's WRITE_LOCK, so a debug build stops a caller that holds the latter.
  FairMutex::Guard lock_run() {
    check_not_marked("Engine::lock_run");
    return run_lock_.lock();
  }

 private:
  std::filesystem::path vault_root_;
  ApiClient client_;
  keychain::ConnectionMetadata connection_;
  std::shared_ptr<SyncState> state_;
  FairMutex run_lock_;
};

}  // namespace noteloom::sync

// A vault, its sync state and a fake cloud account in the state a finished sync leaves them, built
// without a first pass (which would push every file, one request at a time): the vault is
// generated, scanned once, every recorded file is stored at the fake as a page or a file, each
// record takes its local hash as its cloud hash with the feed position of its upload, and the
// cursor stands at the feed's head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fake_cloud/fake_cloud.h"
#include "sync/engine/engine.h"

namespace noteloom::bench {

struct SyncedVault {
  std::size_t records = 0;
  std::int64_t head = 0;  // the feed's newest position, also the stored cursor
};

// Generates `pages` pages in the engine's vault folder (which holds nothing but a new sync state)
// and brings the engine's records and the account `email` at `cloud` into step. Exits on any
// failure.
SyncedVault seed_synced_vault(testing::FakeCloud& cloud, const std::string& email, sync::Engine& engine,
                              std::size_t pages);

}  // namespace noteloom::bench

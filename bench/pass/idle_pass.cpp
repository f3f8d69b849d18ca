// A pass with nothing to do: empty feed, unchanged vault, every record in step. Runs alternate
// (pass, floor, pass, floor ...) so that both see the same machine load.
#include <chrono>
#include <memory>

#include "../scan/scan_floor.h"
#include "fake_cloud/fake_cloud.h"
#include "parts.h"
#include "sync/engine/engine.h"
#include "synced_vault.h"

namespace noteloom::bench {
namespace {

constexpr const char* kEmail = "idle@example.test";
constexpr const char* kDevice = "bench-idle";

}  // namespace

IdleFigures measure_idle_pass(const std::filesystem::path& work, std::size_t pages, int runs) {
  IdleFigures out;
  out.pages = pages;
  const std::filesystem::path root = work / ("idle-" + std::to_string(pages));
  std::filesystem::remove_all(root);

  testing::FakeCloud cloud;
  const std::string user_id = cloud.add_account({.email = kEmail, .password = "pw"});
  auto client = sync::ApiClient::create(cloud.base_url(), cloud.issue_device_token(kEmail, kDevice));
  check(client.ok(), "client");
  auto state = sync::SyncState::open(root);
  check(state.ok(), "open the sync state");
  sync::Engine engine(root, *state, *client,
                      sync::keychain::ConnectionMetadata{cloud.base_url(), user_id, kEmail, kDevice, "Desk"});

  std::printf("seeding a synced vault of %zu pages ...\n", pages);
  std::fflush(stdout);
  const auto seeding = std::chrono::steady_clock::now();
  const SyncedVault synced = seed_synced_vault(cloud, kEmail, engine, pages);
  out.seed_seconds = elapsed_ms(seeding) / 1000;
  out.records = synced.records;

  const sync::SyncReport nothing{.cursor = synced.head, .head = synced.head};
  auto settling = engine.run_once();
  check(settling.ok() && *settling == nothing, "a settling pass with nothing to do");

  for (int run = 0; run < runs; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto report = engine.run_once();
    out.pass.runs.push_back(elapsed_ms(start));
    check(report.ok() && *report == nothing, "a pass with nothing to do");

    start = std::chrono::steady_clock::now();
    scan_floor_walk(root, **state);
    check(client->pull_changes(synced.head, 500, std::string(kDevice)).ok(), "the bare feed request");
    check(client->ack_cursor(synced.head).ok(), "the bare acknowledgement");
    out.floor.runs.push_back(elapsed_ms(start));
  }
  std::filesystem::remove_all(root);
  return out;
}

}  // namespace noteloom::bench

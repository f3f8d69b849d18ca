// Pull and apply: a pass into an empty vault whose feed holds one event per page, against the
// floor of the same page reads sent bare through the same client plus the same pages written
// atomically with their flushes. Runs alternate (pass, floor, pass, floor ...) so that both see the
// same machine load; each run starts from an empty folder.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "../vault_generator.h"
#include "fake_cloud/fake_cloud.h"
#include "lib/unicode_lower.h"
#include "parts.h"
#include "platform/file_ops.h"
#include "sync/engine/engine.h"

namespace noteloom::bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmail = "apply@example.test";
constexpr const char* kDevice = "bench-apply";

// The first `count` distinct generated pages that the service can hold (its pages are UTF-8 text),
// stored at the fake in generation order; returns their paths.
std::vector<std::string> seed_cloud_pages(testing::FakeCloud& cloud, const fs::path& source,
                                          std::size_t count, std::size_t& bytes) {
  const GeneratedVault generated = generate_vault(source, count + count / 100 + 10);
  std::vector<std::string> paths;
  std::unordered_set<std::string> taken;  // the generator may list a hub page of a folder twice
  for (const std::string& path : generated.pages) {
    if (paths.size() == count) break;
    if (!taken.insert(path).second) continue;
    std::ifstream in(source / path, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!is_valid_utf8(content)) continue;
    bytes += content.size();
    cloud.add_page(kEmail, testing::FakePage{.path = path, .content = std::move(content)});
    paths.push_back(path);
  }
  check(paths.size() == count, "enough generated pages");
  fs::remove_all(source);
  return paths;
}

double timed_pass(const fs::path& root, const sync::ApiClient& client,
                  const sync::keychain::ConnectionMetadata& connection, std::size_t events) {
  auto state = sync::SyncState::open(root);
  check(state.ok(), "open the sync state");
  sync::Engine engine(root, *state, client, connection);
  const auto start = std::chrono::steady_clock::now();
  auto report = engine.run_once();
  const double ms = elapsed_ms(start);
  check(report.ok() && report->errors.empty(), "the pull-and-apply pass");
  check(report->pulled == events && report->applied_remote == events && report->pushed == 0,
        "every event applied and nothing pushed (pulled " + std::to_string(report->pulled) + ", applied " +
            std::to_string(report->applied_remote) + ", pushed " + std::to_string(report->pushed) + ")");
  return ms;
}

double timed_floor(const fs::path& root, const sync::ApiClient& client,
                   const std::vector<std::string>& paths) {
  auto& ops = platform::real_file_ops();
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : paths) {
    auto page = client.read_page(path);
    check(page.ok() && page->has_value(), "the bare page read");
    const fs::path target = root / path;
    fs::create_directories(target.parent_path());
    const std::string& content = (*page)->page.content;
    check(
        ops.write_file_atomic(
               target, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), 0666)
            .ok(),
        "the atomic page write");
  }
  return elapsed_ms(start);
}

}  // namespace

ApplyFigures measure_pull_and_apply(const fs::path& work, std::size_t events, int runs) {
  ApplyFigures out;
  out.events = events;
  testing::FakeCloud cloud;
  const std::string user_id = cloud.add_account({.email = kEmail, .password = "pw"});
  auto client = sync::ApiClient::create(cloud.base_url(), cloud.issue_device_token(kEmail, kDevice));
  check(client.ok(), "client");
  const sync::keychain::ConnectionMetadata connection{cloud.base_url(), user_id, kEmail, kDevice, "Desk"};

  std::printf("storing %zu pages at the fake ...\n", events);
  std::fflush(stdout);
  const std::vector<std::string> paths = seed_cloud_pages(cloud, work / "apply-source", events, out.bytes);

  for (int run = 0; run < runs; ++run) {
    const fs::path vault = work / ("apply-vault-" + std::to_string(run));
    out.pass.runs.push_back(timed_pass(vault, *client, connection, events));
    fs::remove_all(vault);

    const fs::path folder = work / ("apply-floor-" + std::to_string(run));
    fs::create_directories(folder);
    out.floor.runs.push_back(timed_floor(folder, *client, paths));
    fs::remove_all(folder);
  }
  return out;
}

}  // namespace noteloom::bench

#include "synced_vault.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "../measure.h"
#include "../vault_generator.h"
#include "sync/engine/sync_scope.h"

namespace noteloom::bench {
namespace {

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

SyncedVault seed_synced_vault(testing::FakeCloud& cloud, const std::string& email, sync::Engine& engine,
                              std::size_t pages) {
  const std::filesystem::path& root = engine.vault_root();
  generate_vault(root, pages);
  // Files this fresh keep no modification time in their records, so every scan would hash them
  // again; a synced vault's files are older than that.
  std::this_thread::sleep_for(std::chrono::milliseconds(sync::kMtimeSettleMs));
  check(engine.scan_local_changes().ok(), "the seeding scan");

  auto records = engine.state()->all_records();
  check(records.ok(), "reading the records");
  SyncedVault out;
  for (sync::FileRecord& record : *records) {
    std::string bytes = file_bytes(root / record.path);
    check(testing::FakeCloud::sha256_hex(bytes) == record.local_hash, "the recorded hash of " + record.path);
    record.last_synced_seq =
        sync::is_markdown_path(record.path)
            ? cloud.add_page(email, testing::FakePage{.path = record.path, .content = std::move(bytes)})
            : cloud.add_file(email, record.path, std::move(bytes));
    record.remote_hash = record.local_hash;
    out.head = std::max(out.head, record.last_synced_seq);
  }
  check(engine.state()->upsert_all(*records).ok(), "storing the synced records");
  check(engine.state()->set_cursor(out.head).ok(), "storing the cursor");
  out.records = records->size();
  return out;
}

}  // namespace noteloom::bench

// The walk reports entries in the order of the plain sequential walk (depth-first, each folder's
// entries in listing order), and a scan run during the walk is given back entry by entry in that
// order, whatever the thread count.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../bench/vault_generator.h"
#include "vault/queries/vault_walk.h"
#include "vault_queries/query_vault_fixture.h"

namespace noteloom::vault {
namespace {

// The reference: one thread, readdir order, every folder entered right after it is reported.
void sequential_walk(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
  DIR* dir = ::opendir(rel.empty() ? root.c_str() : (root + "/" + rel).c_str());
  ASSERT_NE(dir, nullptr);
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = rel.empty() ? name : rel + "/" + name;
    out.push_back(path);
    // A link to a folder has type DT_LNK, so it is listed but not entered. The parent's stream
    // stays open during the recursion and then goes on where it stopped.
    if (d->d_type == DT_DIR) sequential_walk(root, path, out);
  }
  ::closedir(dir);
}

std::vector<std::string> paths_of(const std::vector<WalkEntry>& entries) {
  std::vector<std::string> out;
  for (const WalkEntry& entry : entries) {
    // walk_vault also reports the vault root as an entry, which the reference walk leaves out.
    if (!entry.is_root) out.push_back(entry.path);
  }
  return out;
}

TEST(VaultWalk, FollowsTheSequentialWalkOnAnyThreadCount) {
  testing::QueryVault v;
  bench::generate_vault(v.root(), 300, 3);
  std::vector<std::string> expected;
  sequential_walk(v.root().native(), "", expected);
  // Two empty lists would compare equal, so the reference has to hold a real tree first.
  ASSERT_GT(expected.size(), 300u);
  for (unsigned threads : {1u, 2u, 8u}) {
    EXPECT_EQ(paths_of(walk_vault(v.root(), WalkRules{}, ScanThreads{threads})), expected) << threads;
  }
}

TEST(VaultWalk, ScanResultsComeBackWithTheirEntries) {
  testing::QueryVault v;
  bench::generate_vault(v.root(), 300, 3);
  WalkRules rules;
  rules.descend = [](const WalkEntry& dir) { return dir.name() != "_meta"; };
  // The root needs its own clause, as its name need not end in ".md".
  rules.keep = [](const WalkEntry& entry) { return entry.is_root || entry.name().ends_with(".md"); };
  const std::vector<WalkEntry> plain = walk_vault(v.root(), rules, ScanThreads{1});
  ASSERT_GT(plain.size(), 250u);
  for (unsigned threads : {1u, 3u, 8u}) {
    // The callback can run on several workers at once, so the count is atomic. It is compared with
    // plain.size(), one call for each kept entry; a second call or a call for a dropped entry
    // would raise it.
    std::atomic<int> calls{0};
    const auto scanned = scan_vault<std::string>(v.root(), rules, ScanThreads{threads},
                                                 [&](const WalkEntry& entry, unsigned worker) {
                                                   EXPECT_LT(worker, threads);
                                                   ++calls;
                                                   return entry.is_root ? std::string("(root)") : entry.path;
                                                 });
    EXPECT_EQ(calls, static_cast<int>(plain.size())) << threads;
    // Fatal, because the loop below indexes scanned by the positions of plain.
    ASSERT_EQ(scanned.size(), plain.size()) << threads;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(scanned[i], plain[i].is_root ? "(root)" : plain[i].path) << i;
    }
  }
}

TEST(VaultWalk, AMissingVaultGivesNothingAndScansNothing) {
  testing::QueryVault v;
  int calls = 0;
  const auto scanned = scan_vault<int>(v.root() / "missing", WalkRules{}, ScanThreads{4},
                                       [&](const WalkEntry&, unsigned) { return ++calls; });
  EXPECT_TRUE(scanned.empty());
  EXPECT_EQ(calls, 0);
}

// Records the thread that frees it.
struct FreedOn {
  // Null when there is nothing to record: a default-made or a moved-from item.
  std::thread::id* freed_on = nullptr;
  FreedOn() = default;
  explicit FreedOn(std::thread::id* slot) : freed_on(slot) {}
  // Takes the slot away from the source, so a moved-from item records nothing when it dies.
  // Without this, the growth of the items vector below would write the test's own thread into the
  // slots.
  FreedOn(FreedOn&& other) noexcept : freed_on(std::exchange(other.freed_on, nullptr)) {}
  FreedOn& operator=(FreedOn&&) = delete;
  ~FreedOn() {
    if (freed_on != nullptr) *freed_on = std::this_thread::get_id();
  }
};

TEST(ReleaseByMaker, FreesEachItemOnTheThreadOfTheWorkerThatMadeIt) {
  const ScanThreads threads{4};
  std::vector<std::thread::id> maker_thread(4);
  run_on_helpers(4, [&](unsigned worker) { maker_thread[worker] = std::this_thread::get_id(); });
  run_on_helpers(4, [&](unsigned) {});  // a job between: the helpers keep their workers

  constexpr std::size_t kItems = 1000;
  // Sized before the items are made, since each item keeps a pointer to its element here.
  std::vector<std::thread::id> freed_on(kItems);
  std::vector<FreedOn> items;
  std::vector<std::uint16_t> made_by;
  for (std::size_t i = 0; i < kItems; ++i) {
    items.emplace_back(&freed_on[i]);
    // Gives the makers 0, 3, 2, 1, 0 and so on, so neighbours have different makers and each of
    // the four gets 250 items.
    made_by.push_back(static_cast<std::uint16_t>(i * 7 % 4));
  }
  release_by_maker(items, made_by, threads);
  EXPECT_TRUE(items.empty());
  // An item that was not freed leaves a default id here, which equals no running thread's id, so a
  // leak fails this check as well.
  for (std::size_t i = 0; i < kItems; ++i) ASSERT_EQ(freed_on[i], maker_thread[made_by[i]]) << i;
}

}  // namespace
}  // namespace noteloom::vault

// A randomized run of sync passes through a faulty network. From a printed seed, each round edits
// the vault directly and stages rich saves, changes the account at the fake cloud, and scripts
// faults on the routes a pass uses: 5xx answers, connections dropped before and during a body,
// wrong x-content-sha256 and size headers, answers delayed past the client's shortened time-out,
// document receipts with a wrong hash, and 409 races (a cloud write landing between the client's
// read and its write). Then faults stop, passes run until nothing changes, and the vault must be
// whole and in step with the cloud (support/sync_convergence.h).
//
//   NOTELOOM_SOAK_SEED=<n>      replay a run (the seed is printed at the start)
//   NOTELOOM_SOAK_ROUNDS=<n>    rounds of edits, faults and a pass (default kDefaultRounds)
//   NOTELOOM_SOAK_SECONDS=<n>   run rounds until this many seconds passed instead
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine_under_test.h"
#include "fake_cloud/document_service.h"
#include "support/sync_convergence.h"
#include "sync/document_bundles/journal_store.h"
#include "sync/document_bundles/staging.h"

namespace noteloom::sync::testing_support {
namespace {

namespace fs = std::filesystem;
using noteloom::testing::FakeCloud;
using noteloom::testing::FakeFault;
using noteloom::testing::FakePage;
using noteloom::testing::FakeRequest;
using noteloom::testing::FakeResponse;
namespace convergence = noteloom::testing::convergence;

constexpr int kDefaultRounds = 120;
constexpr int kMaxSettlePasses = 12;
constexpr auto kClientTimeout = std::chrono::milliseconds(300);
constexpr auto kPastTimeout = std::chrono::milliseconds(450);

const std::vector<std::string> kPages = {"a.md", "b.md", "notes/c.md", "notes/d.md", "notes/deep/e.md"};
const std::vector<std::string> kFiles = {"_assets/x.bin", "_assets/y.bin"};
const std::vector<std::pair<std::string, std::string>> kRich = {
    {"rich/r.md", "6f1c2d3e-4a5b-4c6d-8e7f-8091a2b3c4d5"},
    {"rich/s.md", "7a2b3c4d-5e6f-4a7b-9c8d-9e0f1a2b3c4d"}};

std::optional<long> env_number(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::strtol(value, nullptr, 10);
}

// What the scripted network does to the next matching requests.
struct Scripted {
  enum class Kind {
    kFault,
    kCloudWriteFirst,    // a cloud write of the page lands before the request is answered
    kDocumentSaveFirst,  // a new revision of the document lands before the request is answered
    kWrongReceiptHash,   // the document's save receipt names another content hash
    kLocalEditDuring,    // the user saves `edited` in the vault while the request is out
    kStageDuring,        // the rich editor stages a save of `edited` while the request is out
  };
  std::string method;
  std::string path;  // exact, or a prefix when `prefix`
  bool prefix = false;
  Kind kind = Kind::kFault;
  FakeFault fault;
  std::string text;    // the racing write's content
  std::string edited;  // the page a local race writes
  std::string key;     // the idempotency key of a staged race
  int times = 1;
  std::string label;
};

class FaultSoak : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    cloud_token_ = cloud_.issue_device_token(kEmail, "checker");
    auto client = ApiClient::create(cloud_.base_url(), cloud_.issue_device_token(kEmail, kDevice),
                                    ApiTimeouts{kClientTimeout, kClientTimeout, kClientTimeout});
    ASSERT_TRUE(client.ok());
    EngineHooks hooks{.file_ops = &ops_};
    hooks.upload.sleep = [](std::chrono::milliseconds) {};
    engine_ = std::make_unique<Engine>(
        vault_.path(), state_, std::move(*client),
        keychain::ConnectionMetadata{cloud_.base_url(), user_id_, kEmail, kDevice, "Desk"}, std::move(hooks));
    // Every request goes through the script; feed pages are small so the page loop is exercised.
    cloud_.on_prefix("*", "/", [this](const FakeRequest& request) { return answer(request); });
  }

  // ---- The scripted network ----

  FakeResponse answer(const FakeRequest& request) {
    std::optional<Scripted> hit;
    {
      std::lock_guard lock(script_mutex_);
      for (auto it = script_.begin(); it != script_.end(); ++it) {
        const bool matches = (it->method == request.method) &&
                             (it->prefix ? request.path.starts_with(it->path) : request.path == it->path);
        if (!matches) continue;
        hit = *it;
        if (--it->times == 0) script_.erase(it);
        break;
      }
      if (hit) fired_.push_back(hit->label);
    }
    FakeRequest sent = request;
    if (sent.path == "/vault/changes") {
      for (std::string* text : {&sent.target, &sent.query}) {
        if (auto at = text->find("limit=500"); at != std::string::npos) text->replace(at, 9, "limit=3");
      }
    }
    if (!hit) return cloud_.stateful(sent);
    switch (hit->kind) {
      case Scripted::Kind::kCloudWriteFirst: {
        const std::string path = race_path(sent);
        {
          std::lock_guard lock(script_mutex_);
          raced_.emplace_back(path, hit->text);
        }
        cloud_.add_page(kEmail, FakePage{.path = path, .content = hit->text});
        return cloud_.stateful(sent);
      }
      case Scripted::Kind::kDocumentSaveFirst:
        cloud_.documents().save(hit->path.substr(std::string("/documents/").size()), hit->text);
        return cloud_.stateful(sent);
      case Scripted::Kind::kWrongReceiptHash: {
        FakeResponse response = cloud_.stateful(sent);
        Json body = Json::parse(response.body, nullptr, false);
        if (response.status == 200 && body.is_object() && body.contains("revision")) {
          body["revision"]["contentHash"] = std::string(64, '0');
          response.body = body.dump();
          response.set_header("content-length", std::to_string(response.body.size()));
        }
        return response;
      }
      case Scripted::Kind::kLocalEditDuring: {
        const fs::path temp = vault_ / ".soak-edit.tmp";
        noteloom::testing::write_text(temp, hit->text);
        fs::create_directories((vault_ / hit->edited).parent_path());
        fs::rename(temp, vault_ / hit->edited);  // an editor's atomic save
        std::lock_guard lock(script_mutex_);
        edited_.emplace_back(hit->edited, hit->text);
        return cloud_.stateful(sent);
      }
      case Scripted::Kind::kStageDuring: {
        auto staged = document_bundles::stage(vault_.path(), user_id_, hit->edited, hit->text, Json::object(),
                                              hit->key);
        if (staged.ok()) {
          std::lock_guard lock(script_mutex_);
          edited_.emplace_back(hit->edited, hit->text);
        }
        return cloud_.stateful(sent);
      }
      case Scripted::Kind::kFault:
        break;
    }
    return hit->fault.apply(sent, [&] { return cloud_.stateful(sent); });
  }

  // The page a POST /vault/page names.
  static std::string race_path(const FakeRequest& request) {
    const Json body = Json::parse(request.body, nullptr, false);
    return body.is_object() ? body.value("path", std::string()) : std::string();
  }

  void script(Scripted entry) {
    std::lock_guard lock(script_mutex_);
    script_.push_back(std::move(entry));
  }

  void faults_off() {
    std::lock_guard lock(script_mutex_);
    script_.clear();
  }

  // The writes the races made during the last pass join the history, in the order they landed.
  void take_races() {
    std::lock_guard lock(script_mutex_);
    for (auto& [path, text] : raced_) history_.produced[path].insert(std::move(text));
    raced_.clear();
    for (auto& [path, text] : edited_) {
      history_.produced[path].insert(text);
      history_.last_local[path] = std::move(text);
    }
    edited_.clear();
  }

  // ---- Randomness ----

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  template <typename T>
  const T& any(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(pick(static_cast<int>(items.size())))];
  }

  // A text no writer produced before, now and then large enough to cross a read block.
  std::string fresh(const std::string& who, const std::string& path) {
    std::string text = "# " + path + "\n" + who + " " + std::to_string(++serial_) + "\n";
    if (chance(10)) text += std::string(static_cast<std::size_t>(70'000 + pick(20'000)), 'a' + pick(26));
    return text;
  }

  std::string uuid() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
      id += i == 12 ? '4' : i == 16 ? '9' : kHex[pick(16)];
    }
    return id;
  }

  // ---- Writers ----

  void local_edit() {
    const int what = pick(10);
    if (what < 5) {
      const std::string& path = any(kPages);
      const std::string text = fresh("local", path);
      put(path, text);
      history_.produced[path].insert(text);
      history_.last_local[path] = text;
    } else if (what < 6) {
      const std::string& path = any(kPages);
      std::error_code ignored;
      fs::remove(vault_ / path, ignored);
      history_.last_local.erase(path);
    } else if (what < 8) {
      const std::string& path = any(kFiles);
      const std::string bytes = fresh("local-bytes", path);
      put(path, bytes);
      history_.produced[path].insert(bytes);
      history_.last_local[path] = bytes;
    } else {
      const auto& [path, id] = any(kRich);
      auto record = document_bundles::cached(vault_.path(), user_id_, path);
      ASSERT_TRUE(record.ok()) << record.error().display_text();
      if (!*record) return;  // not enrolled on this device yet
      const std::string text = fresh("staged", path);
      auto staged = document_bundles::stage(vault_.path(), user_id_, path, text, Json::object(), uuid());
      ASSERT_TRUE(staged.ok()) << staged.error().display_text();
      history_.produced[path].insert(text);
      history_.last_local[path] = text;
    }
  }

  void cloud_change() {
    const int what = pick(10);
    if (what < 5) {
      const std::string& path = any(kPages);
      const std::string text = fresh("cloud", path);
      history_.produced[path].insert(text);
      cloud_.add_page(kEmail, FakePage{.path = path, .content = text});
    } else if (what < 6) {
      const std::string& path = chance(50) ? any(kPages) : any(kFiles);
      if (cloud_.vault(kEmail)[is_markdown_path(path) ? "pages" : "files"].contains(path))
        cloud_.push_change(kEmail, {.op = "delete", .path = path});
    } else if (what < 8) {
      const std::string& path = any(kFiles);
      const std::string bytes = fresh("cloud-bytes", path);
      history_.produced[path].insert(bytes);
      cloud_.add_file(kEmail, path, bytes);
    } else {
      const auto& [path, id] = any(kRich);
      const std::string text = fresh("revision", path);
      history_.produced[path].insert(text);
      cloud_.documents().save(id, text);
    }
  }

  // One random scripted fault, race or receipt on a route the pass uses.
  void random_fault() {
    const std::string page = any(kPages);
    const std::string file = any(kFiles);
    const auto& [rich_path, rich_id] = any(kRich);
    struct Route {
      std::string method;
      std::string path;
      bool prefix;
    };
    const std::vector<Route> routes = {
        {"GET", "/vault/changes", false},         {"POST", "/vault/changes/ack", false},
        {"GET", "/vault/page/" + page, false},    {"POST", "/vault/page", false},
        {"DELETE", "/vault/page/" + page, false}, {"GET", "/vault/file-stream/" + file, false},
        {"GET", "/vault/file/" + file, false},    {"DELETE", "/vault/file/" + file, false},
        {"POST", "/vault/files", true},           {"PUT", "/file-transfer/", true},
        {"GET", "/documents/" + rich_id, false},  {"PUT", "/documents/" + rich_id, false},
    };
    const Route& route = any(routes);
    Scripted entry{.method = route.method, .path = route.path, .prefix = route.prefix, .times = 1 + pick(2)};
    const int what = pick(12);
    if (route.method == "POST" && route.path == "/vault/page" && what < 3) {
      entry.kind = Scripted::Kind::kCloudWriteFirst;
      entry.text = fresh("race", "the page written");
      entry.times = 1;
      entry.label = "409 race on a page write";
    } else if (route.method == "PUT" && route.path.starts_with("/documents/") && what < 3) {
      const std::string text = fresh("race-revision", rich_path);
      history_.produced[rich_path].insert(text);
      entry.kind = Scripted::Kind::kDocumentSaveFirst;
      entry.text = text;
      entry.times = 1;
      entry.label = "409 race on a document save";
    } else if (route.path.starts_with("/vault/page") && what < 6) {
      entry.kind = Scripted::Kind::kLocalEditDuring;
      entry.edited = page;
      entry.text = fresh("edit-during", page);
      entry.times = 1;
      entry.label = "a local save while the request is out";
    } else if (route.path.starts_with("/documents/") && what >= 9) {
      entry.kind = Scripted::Kind::kStageDuring;
      entry.edited = rich_path;
      entry.text = fresh("staged-during", rich_path);
      entry.key = uuid();
      entry.times = 1;
      entry.label = "a rich save staged while the request is out";
    } else if (route.method == "PUT" && route.path.starts_with("/documents/") && what < 6) {
      entry.kind = Scripted::Kind::kWrongReceiptHash;
      entry.times = 1;
      entry.label = "receipt with a wrong hash";
    } else if (route.path.starts_with("/vault/file-stream/") && what < 6) {
      if (what < 3) {
        entry.fault.headers = {{"x-content-sha256", std::string(64, 'f')}};
        entry.label = "wrong x-content-sha256";
      } else {
        entry.fault.headers = {{"x-content-bytes", std::to_string(1 + pick(200))}};
        entry.label = "wrong x-content-bytes";
      }
    } else {
      switch (pick(6)) {
        case 0:
          entry.fault.status = any(std::vector<int>{500, 502, 503, 504});
          entry.label = "status " + std::to_string(*entry.fault.status);
          break;
        case 1:
          entry.fault.close_without_reply = true;
          entry.label = "dropped before the answer";
          break;
        case 2:
          entry.fault.cut_after = static_cast<std::size_t>(pick(40));
          entry.label = "dropped during the body";
          break;
        case 3:
          entry.fault.stall_after = static_cast<std::size_t>(pick(40));
          entry.label = "stalled during the body";
          break;
        default:
          entry.fault.delay = kPastTimeout;
          entry.label = "delayed past the time-out";
          break;
      }
    }
    entry.label += " on " + route.method + " " + route.path;
    script(std::move(entry));
  }

  // ---- The run ----

  void seed_account() {
    for (const auto& path : kPages) {
      const std::string text = fresh("seed", path);
      history_.produced[path].insert(text);
      cloud_.add_page(kEmail, FakePage{.path = path, .content = text});
    }
    for (const auto& [path, id] : kRich) {
      const std::string text = fresh("seed", path);
      history_.produced[path].insert(text);
      cloud_.add_page(kEmail, FakePage{.path = path, .content = text, .document_id = id});
    }
  }

  // A pass; true when it changed nothing and met no failure beyond the ones it met last time.
  bool quiet_pass(std::vector<std::string>& last_errors) {
    auto report = engine_->run_once();
    if (!report.ok()) {
      last_errors = {report.error().display_text()};
      return false;
    }
    const bool quiet = report->pulled == 0 && report->pushed == 0 && report->applied_remote == 0 &&
                       report->conflicts.empty() && report->errors == last_errors;
    last_errors = report->errors;
    return quiet;
  }

  std::string cloud_token_;
  std::mt19937_64 rng_;
  std::uint64_t serial_ = 0;
  convergence::History history_;
  std::mutex script_mutex_;
  std::vector<Scripted> script_;
  std::vector<std::string> fired_;
  std::vector<std::pair<std::string, std::string>> raced_;   // (page, text) cloud races wrote
  std::vector<std::pair<std::string, std::string>> edited_;  // (page, text) local races wrote
};

TEST_F(FaultSoak, RandomFaultsBetweenPassesEndInStep) {
  const auto seed = static_cast<std::uint64_t>(
      env_number("NOTELOOM_SOAK_SEED")
          .value_or(std::chrono::steady_clock::now().time_since_epoch().count() % 1'000'000'007));
  const auto seconds = env_number("NOTELOOM_SOAK_SECONDS");
  const long rounds = env_number("NOTELOOM_SOAK_ROUNDS").value_or(kDefaultRounds);
  std::cout << "[fault-soak] NOTELOOM_SOAK_SEED=" << seed << "\n";
  RecordProperty("seed", std::to_string(seed));
  rng_.seed(seed);

  seed_account();
  std::map<std::string, int> outcomes;
  const auto started = std::chrono::steady_clock::now();
  const auto more = [&](long round) {
    if (seconds) return std::chrono::steady_clock::now() - started < std::chrono::seconds(*seconds);
    return round < rounds;
  };
  long round = 0;
  for (; more(round); ++round) {
    for (int n = pick(4); n > 0; --n) {
      local_edit();
      if (HasFatalFailure()) return;
    }
    for (int n = pick(3); n > 0; --n) cloud_change();
    for (int n = pick(4); n > 0; --n) random_fault();
    auto report = engine_->run_once();
    take_races();
    ++outcomes[!report.ok() ? "aborted" : report->errors.empty() ? "clean" : "with errors"];
  }

  faults_off();
  std::vector<std::string> last_errors;
  int settle = 0;
  bool settled = false;
  while (!settled && settle < kMaxSettlePasses) {
    settled = quiet_pass(last_errors);
    ++settle;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "[fault-soak] " << round << " rounds, " << fired_.size()
            << " scripted faults fired, passes: " << outcomes["clean"] << " clean, "
            << outcomes["with errors"] << " with errors, " << outcomes["aborted"]
            << " aborted; settled after " << settle << " passes; " << elapsed << " s\n";

  EXPECT_TRUE(settled) << "seed " << seed << ": still changing after " << kMaxSettlePasses
                       << " passes without faults; last errors:\n"
                       << convergence::joined(last_errors);
  const auto breaches = convergence::check_all(vault_.path(), cloud_, kEmail, cloud_token_, history_);
  EXPECT_TRUE(breaches.empty()) << "seed " << seed << ":\n"
                                << convergence::joined(breaches) << "last errors:\n"
                                << convergence::joined(last_errors);
}

}  // namespace
}  // namespace noteloom::sync::testing_support

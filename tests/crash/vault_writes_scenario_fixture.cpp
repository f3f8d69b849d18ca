/*
 * Sends random vault writes one after another until a kill cuts off a reply, then compares the
 * restarted vault with what those writes should have left. compose puts the expected content in a
 * file's in_flight before fire sends the command, and an acknowledgement makes that content the
 * settled one. After a lost or failed reply in_flight stays set, so that check can judge the file
 * against it. check_files must run before check_tree, because it settles each file to what is on
 * disk and the tree is compared with that. The tallies, verdicts and hidden leftovers add up over
 * the rounds for summary.
 */
#include "crash/vault_writes_scenario.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace noteloom::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLargePageBytes = 4u << 20;
// Used as a factor for the random sizes in compose, so that these stay in std::size_t arithmetic.
constexpr std::size_t kKiB = 1024;
// By Command: the bridge command, and its name in messages and the summary.
constexpr const char* kWire[] = {"write_page", "write_page", "write_settings", "set_favorites",
                                 "toggle_favorite"};
constexpr const char* kCommandNames[] = {"write_page (4 MB)", "write_page (few KB)", "write_settings",
                                         "set_favorites", "toggle_favorite"};

// Sixty-four characters that need no escaping in JSON or Markdown.
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_";

// `size` random characters, with a line break after every 72 when `lines` is set.
std::string filler(std::mt19937_64& rng, std::size_t size, bool lines) {
  std::string text(size, ' ');
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // One 64-bit draw serves eight characters: each takes the low six bits of its byte, which
    // index the 64 letters of kAlphabet. This keeps 4 MB pages cheap to make.
    if (i % 8 == 0) bits = rng();
    // With `lines` set, index 72 is the first line break and index 145 the second, so a line and
    // its break take 73 places. The break counts towards `size`.
    text[i] = lines && i % 73 == 72 ? '\n' : kAlphabet[bits & 63];
    bits >>= 8;
  }
  return text;
}

// A page of about `size` bytes (never less than its header) naming write `number`.
std::string page_text(std::mt19937_64& rng, int number, std::size_t size) {
  std::string text = "---\ntitle: \"crash write " + std::to_string(number) +
                     "\"\ntype: note\n---\n\n# Write " + std::to_string(number) + "\n\n";
  // The comparison also keeps the unsigned subtraction from wrapping round when `size` is smaller
  // than the header.
  if (size > text.size()) text += filler(rng, size - text.size(), true);
  return text;
}

std::string settings_text(std::mt19937_64& rng, int number, std::size_t size) {
  return R"({"crashWrite":)" + std::to_string(number) + R"(,"editor":{"fontSize":14},"padding":")" +
         filler(rng, size, false) + "\"}";
}

// The favourites file as the app writes it: two-space indentation, no final line feed.
std::string favorites_text(const std::vector<std::string>& list) { return Json(list).dump(2); }

// What the app reads from favourites text: the list, or an empty one when it does not parse.
std::vector<std::string> favorites_in(const std::optional<std::string>& text) {
  if (!text) return {};
  // With exceptions off, broken text gives a discarded value, which is_array refuses below.
  Json parsed = Json::parse(*text, nullptr, false);
  std::vector<std::string> list;
  if (!parsed.is_array()) return {};
  for (const auto& item : parsed) {
    // One item that is not a text discards the whole list, not just that item.
    if (!item.is_string()) return {};
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::string favorite_path(std::mt19937_64& rng) {
  return "crash/favourites/page-" + filler(rng, 24, false) + ".md";
}

std::optional<std::string> file_bytes(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at the name itself, so a link whose target is gone still counts as
  // present. nullopt means no such name, while an empty file gives an empty string; the empty
  // pages of compose need that difference.
  if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void collect_files(const Json& node, std::set<std::string>& files) {
  if (!node.is_object()) return;
  // A node without is_dir is taken for a folder, so its children are walked and its own path is
  // not listed.
  if (node.value("is_dir", true)) {
    for (const auto& child : node.value("children", Json::array())) collect_files(child, files);
  } else {
    files.insert(node.value("path", std::string()));
  }
}

// One dotted component anywhere is enough, so a plainly named file inside a hidden folder counts
// as hidden too.
bool hidden_component(const fs::path& relative) {
  for (const auto& part : relative) {
    if (part.string().starts_with(".")) return true;
  }
  return false;
}

}  // namespace

VaultWritesScenario::VaultWritesScenario(fs::path vault)
    : vault_(std::move(vault)),
      large_pages_{{"crash/large-0.md"}, {"crash/large-1.md"}},
      small_pages_{{"crash/small-0.md"}, {"crash/small-1.md"}, {"notes/deep/small-2.md"}, {"small-3.md"}},
      settings_{"_meta/settings.json"},
      favorites_{"_meta/favorites.json"} {
  // Must come before the first write or watch; folders that already exist are left as they are.
  for (const auto& folder : watched_folders()) fs::create_directories(folder);
  // Start from whatever an earlier run left.
  for (TrackedFile* file : tracked()) file->settle(file_bytes(vault_ / file->path));
  // toggle_favorite is composed from this list, so it has to match the file from the start.
  favorite_list_ = favorites_in(favorites_.settled);
}

std::vector<fs::path> VaultWritesScenario::watched_folders() const {
  // The set merges repeated parents: the eight files lie in four folders, namely crash,
  // notes/deep, _meta and the vault itself, which holds small-3.md.
  std::set<fs::path> folders;
  for (const auto* files : {&large_pages_, &small_pages_}) {
    for (const auto& file : *files) folders.insert((vault_ / file.path).parent_path());
  }
  folders.insert((vault_ / settings_.path).parent_path());
  folders.insert((vault_ / favorites_.path).parent_path());
  return {folders.begin(), folders.end()};
}

std::vector<TrackedFile*> VaultWritesScenario::tracked() {
  // The pointers lead into the member vectors, so those must not grow or shrink while a pointer is
  // in use, for example in the Write that fire holds.
  std::vector<TrackedFile*> files;
  for (auto& page : large_pages_) files.push_back(&page);
  for (auto& page : small_pages_) files.push_back(&page);
  files.push_back(&settings_);
  files.push_back(&favorites_);
  return files;
}

VaultWritesScenario::Write VaultWritesScenario::compose(std::mt19937_64& rng) {
  const std::string vault = vault_.string();
  const int number = ++writes_;
  // Out of 100: 30 large pages, 30 small pages, 15 settings, 12 whole favourites lists and 13
  // toggles.
  const auto pick = rng() % 100;
  if (pick < 60) {
    const bool large = pick < 30;
    auto& pages = large ? large_pages_ : small_pages_;
    TrackedFile& page = pages[rng() % pages.size()];
    if (large) {
      // Between 4,128,769 and 4,194,304 bytes, so the length varies from write to write as well as
      // the text.
      page.in_flight = page_text(rng, number, kLargePageBytes - rng() % (64 * kKiB));
    } else {
      // One small page in ten is empty; the others have 1,024 to 8,191 bytes. The empty text is
      // still a value in in_flight, unlike a file that does not exist.
      page.in_flight = rng() % 10 == 0 ? std::string() : page_text(rng, number, kKiB + rng() % (7 * kKiB));
    }
    return {large ? kLargePage : kSmallPage,
            &page,
            {{"vaultPath", vault}, {"pagePath", page.path}, {"content", *page.in_flight}}};
  }
  if (pick < 75) {
    // The padding alone has from 64 KiB to one byte less than 1 MiB.
    settings_.in_flight = settings_text(rng, number, 64 * kKiB + rng() % (960 * kKiB));
    return {kSettings, &settings_, {{"vaultPath", vault}, {"settingsJson", *settings_.in_flight}}};
  }
  if (pick < 87) {
    // 200 to 2,999 entries. The loop below overwrites each one, so nothing of the previous pending
    // list survives.
    pending_list_.resize(200 + rng() % 2800);
    for (auto& path : pending_list_) path = favorite_path(rng);
    favorites_.in_flight = favorites_text(pending_list_);
    return {kSetFavorites, &favorites_, {{"vaultPath", vault}, {"favorites", pending_list_}}};
  }
  // Toggle: drop a favourite or add a new one, half and half.
  pending_list_ = favorite_list_;
  std::string page;
  // An empty list has nothing to drop, so it gets a new entry; the test comes first and also
  // avoids a remainder by zero.
  if (!pending_list_.empty() && rng() % 2 == 0) {
    const auto at = pending_list_.begin() + static_cast<std::ptrdiff_t>(rng() % pending_list_.size());
    // Copied before erase, which invalidates `at`.
    page = *at;
    pending_list_.erase(at);
  } else {
    page = favorite_path(rng);
    // The expected file has the new favourite at the end and the others in their old order.
    pending_list_.push_back(page);
  }
  favorites_.in_flight = favorites_text(pending_list_);
  return {kToggleFavorite, &favorites_, {{"vaultPath", vault}, {"pagePath", page}}};
}

void VaultWritesScenario::fire(const BridgeClient& client, std::mt19937_64& rng, const Cue& cue) {
  // Leaves only through a lost reply or an error, so the kill has to come from outside this loop.
  while (true) {
    const Write write = compose(rng);
    Tally& tally = tallies_[write.command];
    ++tally.sent;
    // Only the large pages and the settings cue the caller; the other commands run without a cue.
    const bool heavy = write.command == kLargePage || write.command == kSettings;
    std::chrono::steady_clock::time_point sent_at;
    // Passed to the client to run at sending, so the measured time leaves out composing the write.
    // The cue gets the typical duration so far, which is zero until the first acknowledgement.
    const auto sent = [&] {
      sent_at = std::chrono::steady_clock::now();
      if (heavy) cue(tally.typical);
    };
    const BridgeReply reply = client.call(kWire[write.command], write.args, sent);
    // Neither acknowledged nor undone: in_flight keeps the content that the disk may or may not
    // hold.
    if (reply.outcome == BridgeReply::kLost) {
      ++tally.lost;
      return;
    }
    if (reply.outcome == BridgeReply::kError) {
      // The file may be anything now; the check after the kill judges it with this write in flight.
      ADD_FAILURE() << kCommandNames[write.command] << " of " << write.file->path
                    << " failed: " << reply.text;
      return;
    }
    if (write.command == kToggleFavorite) {
      // The expected reply is true when the toggle added the page. favorite_list_ must still be
      // the list before the toggle, so this comes ahead of its update below.
      EXPECT_EQ(reply.value, Json(pending_list_.size() > favorite_list_.size())) << "toggle_favorite's reply";
    }
    const auto took =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - sent_at);
    // The first time is taken as it is; later ones weigh a quarter. From 40,000 and a new 60,000
    // microseconds comes 45,000.
    tally.typical = tally.typical.count() == 0 ? took : (tally.typical * 3 + took) / 4;
    ++tally.acknowledged;
    write.file->acknowledge();
    // Keeps the list in step with the text just settled, as the next toggle starts from it.
    if (write.file == &favorites_) favorite_list_ = pending_list_;
  }
}

void VaultWritesScenario::check(const BridgeClient& client, int round) {
  check_files(round);
  check_tree(client, round);
  check_leftovers(round);
}

void VaultWritesScenario::check_files(int round) {
  for (TrackedFile* file : tracked()) {
    auto on_disk = file_bytes(vault_ / file->path);
    const Verdict verdict = judge(*file, on_disk);
    ++verdicts_[verdict.kind];
    if (!verdict.intact()) ADD_FAILURE() << "Round " << round << ": " << verdict.description;
    // After the verdict, what was found becomes the baseline of the next round, whether it was
    // intact or not. The move has to follow judge, which reads on_disk.
    file->settle(std::move(on_disk));
  }
  // The kill may have left the old list or the one in flight, so the list is read again from the
  // file.
  favorite_list_ = favorites_in(favorites_.settled);
}

void VaultWritesScenario::check_tree(const BridgeClient& client, int round) {
  const BridgeReply tree = client.call("open_vault", {{"path", vault_.string()}});
  if (tree.outcome != BridgeReply::kOk) {
    ADD_FAILURE() << "Round " << round << ": open_vault failed after the restart: " << tree.text;
    return;
  }
  std::set<std::string> listed, expected;
  collect_files(tree.value, listed);
  for (const auto& page : large_pages_) {
    // An empty page has a settled value and is expected in the tree; a page without a file is not.
    if (page.settled) expected.insert(page.path);
  }
  for (const auto& page : small_pages_) {
    if (page.settled) expected.insert(page.path);
  }
  for (const auto& path : listed) {
    if (!expected.contains(path))
      ADD_FAILURE() << "Round " << round << ": open_vault lists " << path << ", never written as a page";
  }
  for (const auto& path : expected) {
    if (!listed.contains(path))
      ADD_FAILURE() << "Round " << round << ": open_vault does not list the page " << path;
  }
}

void VaultWritesScenario::check_leftovers(int round) {
  std::set<std::string> known;
  for (TrackedFile* file : tracked()) known.insert(file->path);
  std::error_code ec;
  // The error_code overloads report a failed step through `ec`, which ends the loop and is
  // reported after it, where the throwing forms would abort the check.
  for (fs::recursive_directory_iterator it(vault_, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    // Made relative first, so a dotted folder above the vault does not make its files look hidden.
    const fs::path relative = it->path().lexically_relative(vault_);
    if (known.contains(relative.generic_string())) continue;
    if (hidden_component(relative)) {
      // A set, so a leftover that is still there in later rounds counts once.
      hidden_leftovers_.insert(relative.generic_string());
    } else {
      ADD_FAILURE() << "Round " << round << ": " << relative.generic_string()
                    << " is left in the vault and its name is not hidden";
    }
  }
  if (ec) ADD_FAILURE() << "Round " << round << ": the vault could not be listed: " << ec.message();
}

std::string VaultWritesScenario::summary() const {
  std::ostringstream out;
  out << "  command               sent  acknowledged  lost in the kill\n";
  for (int c = 0; c < kCommandCount; ++c) {
    char line[128];
    std::snprintf(line, sizeof line, "  %-20s %5d %13d %17d\n", kCommandNames[c], tallies_[c].sent,
                  tallies_[c].acknowledged, tallies_[c].lost);
    out << line;
  }
  out << "  files after a restart:";
  // Relies on the kinds being numbered from 0 in the order in which check_files used them as
  // indexes.
  for (int k = 0; k < static_cast<int>(verdicts_.size()); ++k) {
    out << (k == 0 ? " " : ", ") << kind_name(static_cast<Verdict::Kind>(k)) << " " << verdicts_[k];
  }
  out << "\n  hidden files left by interrupted writes: " << hidden_leftovers_.size();
  if (!hidden_leftovers_.empty()) out << " (such as " << *hidden_leftovers_.begin() << ")";
  out << "\n";
  return out.str();
}

}  // namespace noteloom::testing

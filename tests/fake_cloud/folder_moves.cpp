// The fake cloud's folder moves. A move takes every page and file below the old folder to the
// same place below the new one, as a "delete" and a "write" feed entry per item, and answers
// {moves: [{from, to, content_hash}], seq} with the last entry's position (the feed's head when
// nothing moved). A repeated request id is answered with the first reply and moves nothing.
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fake_cloud/cloud_state.h"

namespace noteloom::testing {
namespace {

FakeResponse refusal(int status, std::string text, std::string code) {
  return FakeResponse::json({{"error", std::move(text)}, {"code", std::move(code)}}, status);
}

// A folder the service takes: not empty, no leading or trailing "/", no "." or ".." segment.
bool plain_folder(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

bool within(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The paths of `items` below `folder`, in key order.
template <typename Items>
std::vector<std::string> paths_below(const Items& items, std::string_view folder) {
  std::vector<std::string> out;
  for (const auto& [path, item] : items) {
    if (within(path, folder)) out.push_back(path);
  }
  return out;
}

}  // namespace

FakeResponse CloudState::folder_agents(const FakeRequest& request) {
  auto caller = device_account(request);
  if (auto* refused = std::get_if<FakeResponse>(&caller)) return *refused;
  return FakeResponse::json({{"enabled", true}});
}

FakeResponse CloudState::move_folder(const FakeRequest& request) {
  const Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  const auto text = [&](const char* key) -> std::string {
    if (!body.is_object() || !body.contains(key) || !body[key].is_string()) return {};
    return body[key].get<std::string>();
  };
  const std::string from = text("from");
  const std::string to = text("to");
  const std::string request_id = text("request_id");
  if (request_id.empty() || !plain_folder(from) || !plain_folder(to) || from == to || within(to, from) ||
      within(from, to)) {
    return refusal(400, "from and to must be two separate folders and request_id a text.", "INVALID_BODY");
  }
  auto caller = device_account(request);
  if (auto* refused = std::get_if<FakeResponse>(&caller)) return *refused;
  std::lock_guard lock(mutex_);
  Account& account = accounts_.at(std::get<std::string>(caller));
  // The token was just accepted, so its device is known.
  const std::string device_id = devices_.at(request.header("authorization")->substr(7)).device_id;
  if (auto done = account.folder_moves.find(request_id); done != account.folder_moves.end())
    return FakeResponse::json(done->second);
  const std::vector<std::string> pages = paths_below(account.pages, from);
  const std::vector<std::string> files = paths_below(account.files, from);
  const auto target = [&](const std::string& path) { return to + path.substr(from.size()); };
  for (const auto& path : pages) {
    if (account.pages.contains(target(path)))
      return refusal(409, "A page already exists at " + target(path) + ".", "TARGET_EXISTS");
  }
  for (const auto& path : files) {
    if (account.files.contains(target(path)))
      return refusal(409, "A file already exists at " + target(path) + ".", "TARGET_EXISTS");
  }
  Json moves = Json::array();
  auto seq = static_cast<std::int64_t>(account.feed.size());
  const auto move_one = [&](auto& items, const std::string& path) {
    auto item = items.at(path);
    const std::string hash = item.content_hash;
    if constexpr (requires { item.seed.path; }) item.seed.path = target(path);
    items.emplace(target(path), std::move(item));
    append_event_locked(account, {"delete", path, std::nullopt, device_id, "sync"});
    seq = append_event_locked(account, {"write", target(path), hash, device_id, "sync"});
    moves.push_back({{"from", path}, {"to", target(path)}, {"content_hash", hash}});
  };
  for (const auto& path : pages) move_one(account.pages, path);
  for (const auto& path : files) move_one(account.files, path);
  Json reply{{"moves", std::move(moves)}, {"seq", seq}};
  account.folder_moves.emplace(request_id, reply);
  return FakeResponse::json(reply);
}

}  // namespace noteloom::testing

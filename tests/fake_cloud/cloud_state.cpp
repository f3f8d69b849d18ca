// The fake cloud's accounts, devices, vaults and change feeds, and the built-in routes that read
// and change them. Every handler takes the state's lock for its whole run, so requests and
// seeding calls from the test thread see one consistent state.
#include "fake_cloud/cloud_state.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <boost/url/pct_string_view.hpp>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <stdexcept>

namespace noteloom::testing {
namespace {

// admit_live compares each offered name with this exactly, including case.
constexpr std::string_view kLiveSubprotocol = "noteloom-live-v1";

// Changes ASCII letters only and ignores the locale; the bytes of other UTF-8 characters pass
// through unchanged.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high half comes first, so the byte 0x3F becomes "3f".
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

// The text is twice as long as `bytes`: 24 bytes give 48 digits.
std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  // Any result but 1 means the buffer was not filled with random bytes, so no token is made from
  // it.
  if (RAND_bytes(buffer.data(), static_cast<int>(buffer.size())) != 1)
    throw std::runtime_error("no random bytes");
  return hex(buffer.data(), buffer.size());
}

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the zero byte that
  // EVP_EncodeBlock appends. Five bytes need 4 * 2 + 1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The returned count leaves out the closing zero byte, so this cuts it off: 8 characters remain
  // of the 9.
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// `text` with its escapes decoded; nullopt when a "%" is not followed by two hexadecimal digits.
std::optional<std::string> percent_decode(std::string_view text) {
  // Only checks the escapes and refers to `text`; the decoded copy is made by decode below.
  auto escaped = boost::urls::make_pct_string_view(text);
  if (!escaped) return std::nullopt;
  return escaped->decode();
}

FakeResponse error(int status, std::string text, std::string code = "") {
  Json body{{"error", std::move(text)}};
  // An answer without a code has no "code" member at all, not an empty one.
  if (!code.empty()) body["code"] = std::move(code);
  return FakeResponse::json(body, status);
}

FakeResponse bad_body() { return error(400, "The request body must be a JSON object.", "INVALID_BODY"); }

std::optional<Json> object_body(const FakeRequest& request) {
  // Broken JSON gives a discarded value here, so a handler can answer 400 without catching
  // anything.
  Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded() || !body.is_object()) return std::nullopt;
  return body;
}

// A text member, or nullopt when it is missing or not a text.
std::optional<std::string> text_member(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "12x" is refused for its rest, an empty text and a number
  // beyond 64 bits for the error code.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// False for an empty path or one with a "." or ".." segment, which the service never resolves.
bool plain_vault_path(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  // The comparison includes the size so that the last segment is looked at too. In "a/.." the
  // segments start at 0 and 2; the next start, 5, is past the size of 4 and ends the loop.
  while (start <= path.size()) {
    // find gives npos for the last segment, and min turns that into the end of the path.
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

// The vault path after `prefix` in the request's path, decoded; nullopt for a bad escape or a
// path plain_vault_path refuses.
std::optional<std::string> vault_path(const FakeRequest& request, std::string_view prefix) {
  // Decoding comes before the check, so a ".." written as "%2e%2e" is refused as well. The
  // request's path must begin with `prefix`, as it does for the prefix routes that call this.
  auto decoded = percent_decode(std::string_view(request.path).substr(prefix.size()));
  if (!decoded || !plain_vault_path(*decoded)) return std::nullopt;
  return decoded;
}

FakeResponse bad_path() { return error(400, "The vault path is not valid.", "INVALID_PATH"); }

std::string default_title(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  // "notes/Plan.md" gives "Plan". A file named just ".md" keeps its name, as the title would
  // otherwise be empty.
  if (name.size() > 3 && name.substr(name.size() - 3) == ".md") name.remove_suffix(3);
  return std::string(name);
}

}  // namespace

std::string now_iso() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the caller's own struct, so threads do not share a buffer as they would with
  // gmtime.
  gmtime_r(&now, &utc);
  char text[32];
  // Whole seconds only, so two changes in the same second carry equal times; the order of changes
  // comes from seq.
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string FakeCloud::sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The digest is binary; `length` is set to its 32 bytes, and hex makes 64 digits of them.
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  return hex(digest, length);
}

// ---- Seeding ----

CloudState::Account* CloudState::find_account_by_email(std::string_view email) {
  // Upper and lower case do not distinguish accounts. The scan takes no lock itself: its callers
  // hold mutex_.
  const std::string wanted = lower(email);
  for (auto& [id, account] : accounts_) {
    if (lower(account.seed.email) == wanted) return &account;
  }
  return nullptr;
}

CloudState::Account& CloudState::account_by_email(std::string_view email) {
  if (Account* account = find_account_by_email(email)) return *account;
  // Seeding calls with an unknown address fail loudly here; the routes use find_account_by_email
  // and answer with an error instead.
  throw std::invalid_argument("The fake cloud has no account " + std::string(email) + ".");
}

Json CloudState::profile(const Account& account) const {
  Json user{{"id", account.seed.id}, {"email", account.seed.email}, {"name", account.seed.name}};
  // The member is left out, not null, for an account without a username.
  if (account.seed.username) user["username"] = *account.seed.username;
  return user;
}

std::string CloudState::add_account(FakeAccount account) {
  std::lock_guard lock(mutex_);
  // The work is in a separate method so that register_account can check and add under the one lock
  // it already holds.
  return add_account_locked(std::move(account));
}

std::string CloudState::add_account_locked(FakeAccount account) {
  // Both refusals come before any change, so a throw leaves the accounts as they were.
  if (account.email.empty()) throw std::invalid_argument("An account needs an e-mail address.");
  if (find_account_by_email(account.email)) {
    throw std::invalid_argument("The fake cloud already has an account " + account.email + ".");
  }
  // Numbers are used up only by accounts that bring no id of their own.
  if (account.id.empty()) account.id = "user-" + std::to_string(next_account_++);
  // Copied before the account is moved into the map.
  const std::string id = account.id;
  accounts_[id].seed = std::move(account);
  return id;
}

std::string CloudState::issue_token_locked(Account& account, std::string device_id, std::string device_name,
                                           std::string device_type) {
  // Signing in again from the same device replaces its earlier token.
  std::erase_if(devices_, [&](const auto& entry) {
    // Both must match: another account signed in on the same device keeps its token. This runs
    // before device_id is moved into the new entry.
    return entry.second.user_id == account.seed.id && entry.second.device_id == device_id;
  });
  // The new entry is neither revoked nor has an acknowledged cursor, so signing in again lifts a
  // revocation and forgets the old cursor.
  Device device{account.seed.id,
                "nlt_" + random_hex(24),
                std::move(device_id),
                std::move(device_name),
                std::move(device_type),
                now_iso(),
                false,
                std::nullopt};
  // Copied first, as the move below empties the device that holds it.
  const std::string token = device.token;
  devices_[token] = std::move(device);
  return token;
}

std::string CloudState::issue_device_token(std::string_view email, std::string device_id,
                                           std::string device_name) {
  std::lock_guard lock(mutex_);
  // The seeded device gets the type "macos"; a sign-in through device_tokens names its own.
  return issue_token_locked(account_by_email(email), std::move(device_id), std::move(device_name), "macos");
}

std::int64_t CloudState::append_event_locked(Account& account, FakeChange change) {
  // Numbers start at 1 and have no gaps, so the event at index i has seq i + 1 and the feed's size
  // is the last seq. changes, ack and admit_live rely on this; events must never be removed from a
  // feed.
  const auto seq = static_cast<std::int64_t>(account.feed.size()) + 1;
  Json event{{"seq", seq}, {"op", change.op}, {"path", change.path}, {"created_at", now_iso()}};
  // Optional members are left out when they have no value, rather than sent as null.
  if (change.content_hash) event["content_hash"] = *change.content_hash;
  if (change.device_id) event["device_id"] = *change.device_id;
  if (change.origin) event["origin"] = *change.origin;
  // A delete also removes the item, be it a page or a file, so callers need no erase of their own.
  // A write only records the event; storing the content is up to the caller.
  if (change.op == "delete") {
    account.pages.erase(change.path);
    account.files.erase(change.path);
  }
  account.feed.push_back(event);
  // Runs with mutex_ held, so notices go out in feed order. A notifier that waited for another
  // thread needing this lock would hang.
  notifier_(account.seed.id, Json{{"type", "event"}, {"event", event}});
  return seq;
}

std::int64_t CloudState::store_page_locked(Account& account, FakePage page, bool keep_details,
                                           std::optional<std::string> device_id, std::string origin) {
  const auto old = account.pages.find(page.path);
  // A device's write carries only content, so title, tags, document id and the rest stay as they
  // were. Without keep_details, or for a new page, `page` is taken as given.
  if (keep_details && old != account.pages.end()) {
    FakePage kept = old->second.seed;
    kept.content = std::move(page.content);
    page = std::move(kept);
  }
  // Comes after the merge, so an existing title is not replaced by one made from the file name.
  if (page.title.empty()) page.title = default_title(page.path);
  const std::string now = now_iso();
  Page stored{page, FakeCloud::sha256_hex(page.content), now, now};
  // A rewrite keeps the first creation time. It is read before the assignment below overwrites the
  // old entry.
  if (old != account.pages.end()) stored.created_at = old->second.created_at;
  const std::string hash = stored.content_hash;
  // The page is stored before its event is appended, so the event never announces a version the
  // state does not hold.
  account.pages[page.path] = std::move(stored);
  return append_event_locked(account, {"write", page.path, hash, std::move(device_id), std::move(origin)});
}

std::int64_t CloudState::add_page(std::string_view email, FakePage page,
                                  std::optional<std::string> device_id) {
  std::string user_id;
  std::int64_t seq = 0;
  // The documents service is told only about pages that name a document.
  const bool seeds_document = page.document_id.has_value();
  {
    std::lock_guard lock(mutex_);
    Account& account = account_by_email(email);
    // Copied for use after the lock is released, when the account reference must no longer be
    // used.
    user_id = account.seed.id;
    // Taken before device_id is moved, as the call below needs the answer twice and evaluates its
    // arguments in no fixed order.
    const bool as_device = device_id.has_value();
    // With a device the page counts as synced and keeps the details already stored; without one it
    // counts as a web edit and replaces them.
    seq = store_page_locked(account, page, as_device, std::move(device_id), as_device ? "sync" : "web");
    // store_page_locked filled in the title of its own copy only; the document seeded below needs
    // it too.
    if (page.title.empty()) page.title = default_title(page.path);
  }
  // Outside the lock: the documents service never waits for it while holding its own.
  if (seeds_document) documents_.seed_from_page(user_id, page);
  return seq;
}

std::int64_t CloudState::add_file(std::string_view email, std::string path, std::string bytes,
                                  std::optional<std::string> mime_type) {
  std::lock_guard lock(mutex_);
  Account& account = account_by_email(email);
  // Computed before the bytes are moved into the map.
  const std::string hash = FakeCloud::sha256_hex(bytes);
  account.files[path] = File{std::move(bytes), hash, std::move(mime_type)};
  return append_event_locked(account, {"write", std::move(path), hash, std::nullopt, "web"});
}

std::int64_t CloudState::push_change(std::string_view email, FakeChange change) {
  std::lock_guard lock(mutex_);
  // Only the feed entry is made: a "write" pushed this way changes no stored content, while a
  // "delete" does remove the item.
  return append_event_locked(account_by_email(email), std::move(change));
}

std::optional<std::int64_t> CloudState::acked_seq(std::string_view device_id) const {
  std::lock_guard lock(mutex_);
  for (const auto& [token, device] : devices_) {
    // A device that has acknowledged nothing is passed over, so nullopt stands for an unknown
    // device as well as for one without a cursor.
    if (device.device_id == device_id && device.acked_seq) return device.acked_seq;
  }
  return std::nullopt;
}

Json CloudState::vault(std::string_view email) {
  std::lock_guard lock(mutex_);
  const Account& account = account_by_email(email);
  // Starts as an object so that an account without pages gives {} and not null.
  Json pages = Json::object();
  for (const auto& [path, page] : account.pages) {
    pages[path] = {{"content", page.seed.content},
                   {"content_hash", page.content_hash},
                   {"document_id", page.seed.document_id ? Json(*page.seed.document_id) : Json(nullptr)},
                   {"title", page.seed.title}};
  }
  Json files = Json::object();
  for (const auto& [path, file] : account.files)
    files[path] = {{"content_hash", file.content_hash}, {"size_bytes", file.bytes.size()}};
  return {{"pages", std::move(pages)}, {"files", std::move(files)}};
}

Json CloudState::devices() const {
  std::lock_guard lock(mutex_);
  Json out = Json::array();
  // The tokens themselves are not part of the result. Revoked devices stay in the list, marked as
  // such.
  for (const auto& [token, device] : devices_) {
    auto account = accounts_.find(device.user_id);
    out.push_back({{"email", account == accounts_.end() ? "" : account->second.seed.email},
                   {"device_id", device.device_id},
                   {"device_name", device.device_name},
                   {"device_type", device.device_type},
                   {"revoked", device.revoked},
                   {"acked_seq", device.acked_seq ? Json(*device.acked_seq) : Json(nullptr)}});
  }
  return out;
}

void CloudState::reset() {
  std::lock_guard lock(mutex_);
  accounts_.clear();
  devices_.clear();
  reauth_grants_.clear();
  // The first generated id after a reset is "user-1" again.
  next_account_ = 1;
  proxies_.reset();
  documents_.reset();
}

// ---- Authentication ----

template <typename Route>
auto CloudState::as_device(const FakeRequest& request, Route&& route)
    -> std::invoke_result_t<Route, Device&> {
  // Held until the route returns, so the device and the account cannot change or disappear between
  // the check and the work. Routes therefore use the _locked helpers, not the methods that lock
  // for themselves.
  std::lock_guard lock(mutex_);
  const auto header = request.header("authorization");
  if (!header || header->rfind("Bearer ", 0) != 0) return error(401, "Sign in to continue.", "TOKEN_INVALID");
  auto it = devices_.find(header->substr(7));
  // The second test makes sure the account exists, which lets the routes use accounts_.at without
  // a check.
  if (it == devices_.end() || !accounts_.contains(it->second.user_id)) {
    return error(401, "The device token is not valid.", "TOKEN_INVALID");
  }
  // A known but revoked token has its own code, so a client can tell a sign-out from a token that
  // never was valid.
  if (it->second.revoked) return error(401, "This device was signed out.", "SESSION_REVOKED");
  // The route gets the stored entry, not a copy, so what ack and revoke_device change is kept.
  return route(it->second);
}

std::variant<LiveAdmission, FakeResponse> CloudState::admit_live(const FakeRequest& request) {
  return as_device(request, [&](Device& device) -> std::variant<LiveAdmission, FakeResponse> {
    bool offered = false;
    const std::string protocols = request.header("sec-websocket-protocol").value_or("");
    std::size_t start = 0;
    // The header may offer several names, as in "chat, noteloom-live-v1"; each is cut at its comma
    // and stripped of spaces. A missing header becomes one empty item, which does not match.
    while (start <= protocols.size()) {
      const std::size_t end = std::min(protocols.find(',', start), protocols.size());
      std::string_view item = std::string_view(protocols).substr(start, end - start);
      while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
      while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
      if (item == kLiveSubprotocol) offered = true;
      start = end + 1;
    }
    if (!offered)
      return error(400, "The live channel needs the subprotocol noteloom-live-v1.", "BAD_PROTOCOL");
    const Account& account = accounts_.at(device.user_id);
    // The feed's size is the seq of the last event at admission. It is read under the lock that
    // appending needs, so it cannot be half way through a change.
    return LiveAdmission{account.seed.id, static_cast<std::int64_t>(account.feed.size())};
  });
}

std::variant<std::string, FakeResponse> CloudState::device_account(const FakeRequest& request) {
  // Only a copy of the id leaves the lock; the account may be gone by the time the caller uses it.
  return as_device(request,
                   [](Device& device) -> std::variant<std::string, FakeResponse> { return device.user_id; });
}

std::int64_t CloudState::record_upload(const std::string& user_id, std::string path,
                                       std::string content_hash) {
  std::lock_guard lock(mutex_);
  // Records the event alone, with neither device nor origin, and leaves the stored pages and files
  // as they are. An unknown account makes at() throw.
  return append_event_locked(accounts_.at(user_id), {"write", std::move(path), std::move(content_hash)});
}

std::optional<std::string> CloudState::account_id(std::string_view email) {
  std::lock_guard lock(mutex_);
  if (Account* account = find_account_by_email(email)) return account->seed.id;
  return std::nullopt;
}

std::optional<std::string> CloudState::page_content(const std::string& user_id, const std::string& path) {
  std::lock_guard lock(mutex_);
  auto account = accounts_.find(user_id);
  // An unknown account and an unknown page give the same nullopt; an existing empty page gives an
  // empty text.
  if (account == accounts_.end()) return std::nullopt;
  auto page = account->second.pages.find(path);
  if (page == account->second.pages.end()) return std::nullopt;
  return page->second.seed.content;
}

std::vector<documents::AccountCard> CloudState::account_cards() {
  std::lock_guard lock(mutex_);
  // Copies, so the caller can read the cards without holding the lock.
  std::vector<documents::AccountCard> out;
  for (const auto& [id, account] : accounts_) {
    out.push_back({id, account.seed.email, account.seed.name, account.seed.username});
  }
  return out;
}

// ---- Account routes ----

FakeResponse CloudState::device_tokens(const FakeRequest& request) {
  auto body = object_body(request);
  if (!body) return bad_body();
  auto email = text_member(*body, "email");
  auto password = text_member(*body, "password");
  auto device_id = text_member(*body, "device_id");
  auto device_name = text_member(*body, "device_name");
  auto device_type = text_member(*body, "device_type");
  // An empty device_id is refused because issue_token_locked finds a device's earlier token by it.
  // An empty password passes here and is answered with 401 below.
  if (!email || !password || !device_id || !device_name || !device_type || device_id->empty()) {
    return error(400, "email, password, device_name, device_type and device_id are required.",
                 "INVALID_BODY");
  }
  std::lock_guard lock(mutex_);
  Account* account = find_account_by_email(*email);
  // The password or the access key will do. The test for empty keeps an account without a password
  // from being entered with an empty one, and a missing access key equals no text.
  const bool accepted = account && !password->empty() &&
                        (*password == account->seed.password || *password == account->seed.access_key);
  if (!accepted) return error(401, "Invalid email or password.", "INVALID_CREDENTIALS");
  const std::string token = issue_token_locked(*account, *device_id, *device_name, *device_type);
  // Read back from the map, since the details were moved into it.
  const Device& device = devices_.at(token);
  return FakeResponse::json({{"token", token},
                             {"device_id", device.device_id},
                             {"device_name", device.device_name},
                             {"device_type", device.device_type},
                             {"created_at", device.created_at},
                             {"user", profile(*account)}});
}

FakeResponse CloudState::register_account(const FakeRequest& request) {
  auto body = object_body(request);
  if (!body) return bad_body();
  auto email = text_member(*body, "email");
  auto password = text_member(*body, "password");
  if (!email || email->empty() || !password || password->empty()) {
    return error(400, "An email address and a password are required.", "INVALID_BODY");
  }
  // No id is given, so add_account_locked makes one. The name falls back to an empty text, while a
  // missing username stays absent.
  FakeAccount account{*email,
                      *password,
                      std::nullopt,
                      text_member(*body, "name").value_or(""),
                      text_member(*body, "username"),
                      ""};
  std::lock_guard lock(mutex_);
  // Asked here because add_account_locked would throw for a taken address; the lock is held over
  // both, so two registrations cannot pass together.
  if (find_account_by_email(*email))
    return error(400, "An account with this email already exists.", "EMAIL_TAKEN");
  const std::string id = add_account_locked(std::move(account));
  return FakeResponse::json({{"user", profile(accounts_.at(id))}}, 201);
}

FakeResponse CloudState::session(const FakeRequest& request) {
  return as_device(request, [&](Device& device) {
    // as_device has made sure that the account exists.
    return FakeResponse::json({{"user", profile(accounts_.at(device.user_id))}});
  });
}

FakeResponse CloudState::revoke_device(const FakeRequest& request) {
  return as_device(request, [&](Device& caller) {
    // The rest of the path after the prefix is the id of the device to sign out, which may be the
    // caller's own.
    const std::string device_id = request.path.substr(std::string_view("/auth/device-tokens/").size());
    for (auto& [token, device] : devices_) {
      // Only the caller's own account is searched; another account's device is answered with 404
      // like an unknown one.
      if (device.user_id == caller.user_id && device.device_id == device_id) {
        // Marked and not erased, so that the next request with its token gets SESSION_REVOKED
        // instead of TOKEN_INVALID.
        device.revoked = true;
        return FakeResponse::json({{"success", true}});
      }
    }
    return error(404, "No such device.", "NOT_FOUND");
  });
}

FakeResponse CloudState::reauth(const FakeRequest& request) {
  // The body is checked before the token, so a malformed request gets 400 even from a caller who
  // is not signed in.
  auto body = object_body(request);
  if (!body) return bad_body();
  return as_device(request, [&](Device& caller) {
    const auto action = text_member(*body, "action");
    const auto method = text_member(*body, "method");
    const auto secret = text_member(*body, "secret");
    if (!action || (*action != "wipe_vault" && *action != "delete_account") || !method ||
        (*method != "password" && *method != "access_key") || !secret) {
      return error(400, "Unsupported verification.", "INVALID_BODY");
    }
    const Account& account = accounts_.at(caller.user_id);
    // Holds nothing when the account has no access key; an empty password or key is refused below
    // just the same, so an empty secret never verifies.
    const std::optional<std::string> expected =
        *method == "password" ? std::optional<std::string>(account.seed.password) : account.seed.access_key;
    if (!expected || expected->empty() || *secret != *expected) {
      return error(401, "The password or access key is incorrect.", "REAUTH_FAILED");
    }
    const std::string grant = "nlr_" + random_hex(16);
    // The grant is tied to the account and to one action: one issued for "wipe_vault" is refused
    // by delete_account.
    reauth_grants_[grant] = {account.seed.id, *action};
    return FakeResponse::json({{"reauth_token", grant}, {"expires_in", 300}});
  });
}

FakeResponse CloudState::wipe_vault(const FakeRequest& request) {
  auto body = object_body(request);
  if (!body) return bad_body();
  return as_device(request, [&](Device& caller) {
    // A missing member is an empty optional, which differs from the text and is refused too.
    if (text_member(*body, "confirmation") != "DELETE VAULT")
      return error(400, "Confirm with DELETE VAULT.", "INVALID_BODY");
    Account& account = accounts_.at(caller.user_id);
    // A missing token is looked up as an empty text, which is no key, as issued grants begin with
    // "nlr_".
    auto grant = reauth_grants_.find(text_member(*body, "reauth_token").value_or(""));
    if (grant == reauth_grants_.end() || grant->second.user_id != account.seed.id ||
        grant->second.action != "wipe_vault") {
      return error(403, "Verify your identity again.", "REAUTH_REQUIRED");
    }
    // A grant works once. It is used up only after the checks, so a wrong confirmation does not
    // cost the client its grant.
    reauth_grants_.erase(grant);
    // Counted first, because the deletes below empty both maps.
    const auto pages = static_cast<std::int64_t>(account.pages.size());
    const auto files = static_cast<std::int64_t>(account.files.size());
    // The paths are copied out first, since append_event_locked erases from the maps and would
    // invalidate a loop running over them.
    std::vector<std::string> paths;
    for (const auto& [path, page] : account.pages) paths.push_back(path);
    for (const auto& [path, file] : account.files) paths.push_back(path);
    for (auto& path : paths)
      append_event_locked(account, {"delete", std::move(path), std::nullopt, std::nullopt, "web"});
    return FakeResponse::json(
        {{"success", true}, {"pageCount", pages}, {"attachmentsDeleted", files}, {"vectorsDeleted", 0}});
  });
}

FakeResponse CloudState::delete_account(const FakeRequest& request) {
  auto body = object_body(request);
  if (!body) return bad_body();
  return as_device(request, [&](Device& caller) {
    if (text_member(*body, "confirmation") != "DELETE")
      return error(400, "Confirm with DELETE.", "INVALID_BODY");
    // A copy, because `caller` refers to an entry of devices_ that is erased below.
    const std::string user_id = caller.user_id;
    auto grant = reauth_grants_.find(text_member(*body, "reauth_token").value_or(""));
    if (grant == reauth_grants_.end() || grant->second.user_id != user_id ||
        grant->second.action != "delete_account") {
      return error(403, "Verify your identity again.", "REAUTH_REQUIRED");
    }
    // Every grant of the account goes, including the one just used and any for the other action.
    std::erase_if(reauth_grants_, [&](const auto& entry) { return entry.second.user_id == user_id; });
    // The other devices lose their tokens too and get TOKEN_INVALID from now on. `caller` must not
    // be used after this.
    std::erase_if(devices_, [&](const auto& entry) { return entry.second.user_id == user_id; });
    // Pages, files and the feed are part of the account and go with it.
    accounts_.erase(user_id);
    return FakeResponse::json({{"success", true}});
  });
}

FakeResponse CloudState::usage(const FakeRequest& request) {
  return as_device(request, [&](Device& caller) {
    const Account& account = accounts_.at(caller.user_id);
    // A missing header is refused as well, as an empty optional never equals the id.
    if (request.header("x-noteloom-account") != account.seed.id) {
      return error(403, "The account header does not match the signed-in account.", "ACCOUNT_MISMATCH");
    }
    std::int64_t used = 0;
    // Only files count towards the storage; pages do not.
    for (const auto& [path, file] : account.files) used += static_cast<std::int64_t>(file.bytes.size());
    constexpr std::int64_t kStorageLimit = 1ll << 30;
    const Json unlimited{{"status", "unlimited"}, {"percentRemaining", 100}};
    // The division drops the fraction of the used share, so the remaining percentage is rounded
    // up: 100 MiB of the 1 GiB is 9 percent used and 91 remaining.
    return FakeResponse::json({{"quibb", unlimited},
                               {"computer", unlimited},
                               {"documentConversions", unlimited},
                               {"documentPdfs", unlimited},
                               {"attachmentStorage",
                                {{"status", "metered"},
                                 {"percentRemaining", 100 - used * 100 / kStorageLimit},
                                 {"unit", {{"used", used}, {"limit", kStorageLimit}}}}}});
  });
}

FakeResponse CloudState::capabilities(const FakeRequest& request) {
  return as_device(request, [&](Device& caller) {
    const Account& account = accounts_.at(caller.user_id);
    // An empty key counts as none here, as it does in reauth, so the methods listed are the ones
    // reauth can accept.
    const bool has_key = account.seed.access_key.has_value() && !account.seed.access_key->empty();
    const bool has_password = !account.seed.password.empty();
    Json methods = Json::array();
    if (has_key) methods.push_back("access_key");
    if (has_password) methods.push_back("password");
    return FakeResponse::json({{"authentication",
                                {{"has_access_key", has_key},
                                 {"has_password", has_password},
                                 {"has_apple", false},
                                 {"reauthentication_methods", methods}}}});
  });
}

// ---- Vault routes ----

FakeResponse CloudState::changes(const FakeRequest& request) {
  // A missing parameter becomes an empty text, which parse_int refuses, so both are required.
  const auto since = parse_int(request.query_param("since").value_or(""));
  const auto limit = parse_int(request.query_param("limit").value_or(""));
  if (!since || !limit || *limit < 1) return error(400, "since and limit must be integers.", "INVALID_QUERY");
  const std::optional<std::string> exclude = request.query_param("exclude_device");
  return as_device(request, [&](Device& caller) {
    const Account& account = accounts_.at(caller.user_id);
    const auto head = static_cast<std::int64_t>(account.feed.size());
    Json events = Json::array();
    // `since` is the last seq the client has. As index i holds seq i + 1, it is also the index of
    // the next event. Values below 0 or beyond the feed are brought into range.
    std::int64_t cursor = std::max<std::int64_t>(std::min(*since, head), 0);
    // The limit counts the events sent, not those passed over. With five events, since 2, limit 2
    // and event 3 from the excluded device, events 4 and 5 are sent and next_cursor is 5.
    while (cursor < head && static_cast<std::int64_t>(events.size()) < *limit) {
      const Json& event = account.feed[static_cast<std::size_t>(cursor)];
      // Advanced before the exclusion test, so next_cursor also moves past skipped events and the
      // client does not ask for them again.
      ++cursor;
      if (exclude && event.value("device_id", "") == *exclude) continue;  // passed over, not sent
      events.push_back(event);
    }
    return FakeResponse::json(
        {{"events", events}, {"next_cursor", cursor}, {"head", head}, {"has_more", cursor < head}});
  });
}

FakeResponse CloudState::ack(const FakeRequest& request) {
  auto body = object_body(request);
  // The order matters: the members are looked at only once the body is known to be an object. A
  // number written as 3.0 is not an integer here.
  if (!body || !body->contains("seq") || !(*body)["seq"].is_number_integer()) {
    return error(400, "seq must be an integer.", "INVALID_BODY");
  }
  const auto seq = (*body)["seq"].get<std::int64_t>();
  return as_device(request, [&](Device& caller) {
    Device& device = caller;
    const auto head = static_cast<std::int64_t>(accounts_.at(device.user_id).feed.size());
    // 0 is allowed and means that nothing has been taken in yet; the highest valid value is the
    // last seq.
    if (seq < 0 || seq > head) return error(400, "The cursor is outside the feed.", "INVALID_CURSOR");
    // The cursor never moves back: after 7, a late 3 leaves it at 7, and the reply says 7.
    device.acked_seq = std::max(device.acked_seq.value_or(0), seq);
    return FakeResponse::json({{"success", true}, {"seq", *device.acked_seq}});
  });
}

template <typename Items, typename Render>
FakeResponse CloudState::read_item(const FakeRequest& request, std::string_view prefix, Items Account::*items,
                                   const char* missing, Render&& render) {
  // The path is judged before the token, so a bad one gets 400 from any caller.
  auto path = vault_path(request, prefix);
  if (!path) return bad_path();
  return as_device(request, [&](Device& caller) {
    // The member pointer selects the account's pages or files, so both share the path, sign-in and
    // 404 handling.
    const Items& found_in = accounts_.at(caller.user_id).*items;
    auto it = found_in.find(*path);
    if (it == found_in.end()) return error(404, missing, "NOT_FOUND");
    // Runs under the lock on the stored item, so render has to return a finished response and keep
    // no reference.
    return render(*path, it->second);
  });
}

FakeResponse CloudState::page(const FakeRequest& request) {
  // The lambda needs no path argument, since a page carries its own.
  return read_item(
      request, "/vault/page/", &Account::pages, "Page not found.", [](const std::string&, const Page& page) {
        return FakeResponse::json(
            {{"page",
              {{"document_id", page.seed.document_id ? Json(*page.seed.document_id) : Json(nullptr)},
               {"path", page.seed.path},
               {"title", page.seed.title},
               {"area", page.seed.area},
               {"type", page.seed.type},
               {"content", page.seed.content},
               {"content_hash", page.content_hash},
               {"confidence", page.seed.confidence},
               {"tags", page.seed.tags},
               {"created_at", page.created_at},
               {"updated_at", page.updated_at}}}});
      });
}

FakeResponse CloudState::file(const FakeRequest& request) {
  return read_item(
      request, "/vault/file/", &Account::files, "File not found.",
      [](const std::string& path, const File& file) {
        // The bytes travel inside JSON and may be anything, hence base64; size_bytes is the size
        // before encoding.
        return FakeResponse::json({{"file",
                                    {{"path", path},
                                     {"content_base64", base64(file.bytes)},
                                     {"content_hash", file.content_hash},
                                     {"mime_type", file.mime_type ? Json(*file.mime_type) : Json(nullptr)},
                                     {"size_bytes", file.bytes.size()}}}});
      });
}

FakeResponse CloudState::file_stream(const FakeRequest& request) {
  return read_item(request, "/vault/file-stream/", &Account::files, "File not found.",
                   [](const std::string&, const File& file) {
                     // The same bytes unencoded. Their length and hash go into headers, as there
                     // is no JSON around them, and a file without a type is sent as a plain byte
                     // stream.
                     return FakeResponse::raw(200, file.bytes,
                                              file.mime_type.value_or("application/octet-stream"))
                         .with_header("x-content-bytes", std::to_string(file.bytes.size()))
                         .with_header("x-content-sha256", file.content_hash);
                   });
}

namespace {

// The service's answer to a change whose base hash is not the item's current one. An item that
// does not exist has no current hash, so only an absent or empty base matches it; an existing item
// is matched only by its own hash (a client that sends none has not seen it, and would overwrite
// or delete a version it never had).
std::optional<FakeResponse> base_refusal(const std::optional<std::string>& base, const std::string* current) {
  const bool no_base = !base || base->empty();
  // For a missing item, base "abc" is a conflict and "" is not. For an item with hash "abc", only
  // "abc" passes; "" and no base are conflicts.
  if (current == nullptr ? no_base : (base && *base == *current)) return std::nullopt;
  // Both hashes go back to the client, null where there is none, so it can see which version it
  // would have replaced.
  Json body{{"error", "The item changed since the version this change was based on."},
            {"code", "CONFLICT"},
            {"expected_hash", base ? Json(*base) : Json(nullptr)},
            {"current_hash", current != nullptr ? Json(*current) : Json(nullptr)}};
  return FakeResponse::json(body, 409);
}

// Markdown files under _assets/ are not pages, so write_page refuses them.
bool is_page_path(std::string_view path) { return !path.starts_with("_assets/") && path.ends_with(".md"); }

}  // namespace

FakeResponse CloudState::write_page(const FakeRequest& request) {
  auto body = object_body(request);
  if (!body) return bad_body();
  const auto path = text_member(*body, "path");
  const auto content = text_member(*body, "content");
  const auto base = body->find("base_hash");
  // Absent and null both mean that the client knows no earlier version; any other type is a
  // malformed request, not a conflict.
  const bool base_readable = base == body->end() || base->is_null() || base->is_string();
  const auto message = body->find("message");
  if (!path || !content || !base_readable || (message != body->end() && !message->is_string())) {
    return error(400, "path and content must be texts, message a text and base_hash a text or null.",
                 "INVALID_BODY");
  }
  // plain_vault_path comes first because it refuses the empty path, on which front() would be
  // undefined.
  if (!plain_vault_path(*path) || path->front() == '/' || !is_page_path(*path)) return bad_path();
  const std::optional<std::string> base_hash = base != body->end() && base->is_string()
                                                   ? std::optional<std::string>(base->get<std::string>())
                                                   : std::nullopt;
  return as_device(request, [&](Device& caller) {
    Account& account = accounts_.at(caller.user_id);
    const auto found = account.pages.find(*path);
    // Points into the stored page, so it is used for the comparison only, before the write
    // replaces that page.
    const std::string* current = found == account.pages.end() ? nullptr : &found->second.content_hash;
    // Checked under the same lock as the write, so of two clients with the same base the second
    // gets the conflict.
    if (auto refused = base_refusal(base_hash, current)) return *refused;
    FakePage page;
    page.path = *path;
    page.content = *content;
    // Only path and content are set in `page`; keep_details supplies the rest from the stored
    // page, if there is one.
    const std::int64_t seq = store_page_locked(account, std::move(page), true, caller.device_id, "sync");
    // The hash is read from the page as stored; the client needs it as the base of its next write.
    return FakeResponse::json({{"seq", seq},
                               {"path", *path},
                               {"success", true},
                               {"content_hash", account.pages.at(*path).content_hash}});
  });
}

template <typename Items>
FakeResponse CloudState::delete_item(const FakeRequest& request, std::string_view prefix,
                                     Items Account::*items, const char* missing) {
  auto path = vault_path(request, prefix);
  if (!path) return bad_path();
  std::optional<std::string> base_hash;
  // A missing parameter leaves the base empty, which is a conflict for an existing item; a broken
  // escape is a malformed request.
  if (auto raw = request.query_param("base_hash")) {
    base_hash = percent_decode(*raw);
    if (!base_hash) return error(400, "base_hash is not a valid query value.", "INVALID_QUERY");
  }
  return as_device(request, [&](Device& caller) {
    Account& account = accounts_.at(caller.user_id);
    const auto found = (account.*items).find(*path);
    // Answered before the hashes are compared, so a stale base for an item already gone gives 404
    // and not a conflict.
    if (found == (account.*items).end()) return error(404, missing, "NOT_FOUND");
    if (auto refused = base_refusal(base_hash, &found->second.content_hash)) return *refused;
    // Appending the event is also what removes the item, so `found` must not be used after this.
    const std::int64_t seq =
        append_event_locked(account, {"delete", *path, std::nullopt, caller.device_id, "sync"});
    return FakeResponse::json({{"success", true}, {"seq", seq}});
  });
}

FakeResponse CloudState::delete_page(const FakeRequest& request) {
  return delete_item(request, "/vault/page/", &Account::pages, "Page not found.");
}

FakeResponse CloudState::delete_file(const FakeRequest& request) {
  return delete_item(request, "/vault/file/", &Account::files, "File not found.");
}

std::vector<FakeRoute> CloudState::routes() {
  // Turns a member function into a route. The handler keeps `this`, so the state must outlive the
  // table returned here.
  auto route = [this](std::string method, std::string path, bool prefix,
                      FakeResponse (CloudState::*member)(const FakeRequest&)) {
    return FakeRoute{std::move(method), std::move(path), prefix, true,
                     [this, member](const FakeRequest& request) { return (this->*member)(request); }};
  };
  // The prefix flag is set where the path ends in "/" and an item's name follows. So "/vault/page"
  // takes the writes as an exact path, while "/vault/page/" serves reading and deleting.
  std::vector<FakeRoute> table{
      route("POST", "/auth/device-tokens", false, &CloudState::device_tokens),
      route("DELETE", "/auth/device-tokens/", true, &CloudState::revoke_device),
      route("POST", "/auth/register", false, &CloudState::register_account),
      route("GET", "/auth/session", false, &CloudState::session),
      route("POST", "/auth/reauth", false, &CloudState::reauth),
      route("POST", "/auth/vault/wipe", false, &CloudState::wipe_vault),
      route("DELETE", "/auth/account", false, &CloudState::delete_account),
      route("GET", "/account/usage", false, &CloudState::usage),
      route("GET", "/auth/capabilities", false, &CloudState::capabilities),
      route("GET", "/vault/changes", false, &CloudState::changes),
      route("POST", "/vault/changes/ack", false, &CloudState::ack),
      route("GET", "/vault/page/", true, &CloudState::page),
      route("GET", "/vault/file/", true, &CloudState::file),
      route("GET", "/vault/file-stream/", true, &CloudState::file_stream),
      route("POST", "/vault/page", false, &CloudState::write_page),
      route("DELETE", "/vault/page/", true, &CloudState::delete_page),
      route("DELETE", "/vault/file/", true, &CloudState::delete_file),
      route("GET", "/vault/folder-agents", false, &CloudState::folder_agents),
      route("POST", "/vault/move", false, &CloudState::move_folder),
  };
  // Document requests for which the proxies have no scripted answer are answered by the documents
  // service.
  proxies_.serve_unscripted(ProxyFamily::kDocuments,
                            [this](const FakeRequest& request) { return documents_.answer(request); });
  // The proxies' routes come after the built-in ones in the table.
  for (auto& proxy : proxies_.routes()) table.push_back(std::move(proxy));
  return table;
}

}  // namespace noteloom::testing

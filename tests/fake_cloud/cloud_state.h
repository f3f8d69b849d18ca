// The fake cloud's state and its built-in routes, apart from the server that carries them, so that
// the service's behaviour compiles without Asio and Beast.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "fake_cloud/document_records.h"
#include "fake_cloud/document_service.h"
#include "fake_cloud/fake_cloud.h"
#include "fake_cloud/proxy_routes.h"

namespace noteloom::testing {

// One entry of the route table.
struct FakeRoute {
  std::string method;
  std::string path;
  bool prefix = false;
  bool builtin = false;
  FakeHandler handler;
};

// A live-channel upgrade the state admits: the account it belongs to and the feed's head.
struct LiveAdmission {
  std::string user_id;
  std::int64_t head_seq = 0;
};

class CloudState {
 public:
  // Called with the account id and a frame to send to that account's live connections; may be
  // called from any thread, with the state's lock held.
  using LiveNotifier = std::function<void(const std::string& user_id, const Json& frame)>;

  explicit CloudState(LiveNotifier notifier) : notifier_(std::move(notifier)) {}

  // The built-in routes, in the order they go into the table.
  std::vector<FakeRoute> routes();

  std::string add_account(FakeAccount account);
  std::string issue_device_token(std::string_view email, std::string device_id, std::string device_name);
  // With `device_id`, the page is written as that device's sync writes it: the feed entry names
  // the device, and an existing page keeps its title, tags and document.
  std::int64_t add_page(std::string_view email, FakePage page,
                        std::optional<std::string> device_id = std::nullopt);
  std::int64_t add_file(std::string_view email, std::string path, std::string bytes,
                        std::optional<std::string> mime_type);
  std::int64_t push_change(std::string_view email, FakeChange change);
  std::optional<std::int64_t> acked_seq(std::string_view device_id) const;
  // The account's vault: {pages: {path: {content, content_hash, document_id, title}}, files: {path:
  // {content_hash, size_bytes}}}.
  Json vault(std::string_view email);
  // {email, device_id, device_name, device_type, revoked, acked_seq} of every device; no token.
  Json devices() const;
  void reset();

  // The upgrade of GET /v1/vault/live: admitted, or the HTTP answer that refuses it.
  std::variant<LiveAdmission, FakeResponse> admit_live(const FakeRequest& request);

  // The documents and archives route families; their routes are among routes().
  ProxyFamilies& proxies() { return proxies_; }
  // The documents service, which answers the documents requests no scripted reply takes.
  FakeDocuments& documents() { return documents_; }

  // For the upload service (upload_service.cpp): the account id of the request's bearer token, or
  // the 401 answer; and a "write" feed entry for an uploaded file, kept as its hash alone.
  std::variant<std::string, FakeResponse> device_account(const FakeRequest& request);
  std::int64_t record_upload(const std::string& user_id, std::string path, std::string content_hash);
  // The id of the account registered under `email` (any letter case), for the photo service.
  std::optional<std::string> account_id(std::string_view email);
  // For the documents service: the content of the account's vault page at `path`, and every
  // account as sharing shows it.
  std::optional<std::string> page_content(const std::string& user_id, const std::string& path);
  std::vector<documents::AccountCard> account_cards();

 private:
  struct Page {
    FakePage seed;
    std::string content_hash;
    std::string created_at;
    std::string updated_at;
  };
  struct File {
    std::string bytes;
    std::string content_hash;
    std::optional<std::string> mime_type;
  };
  struct Account {
    FakeAccount seed;
    std::map<std::string, Page> pages;
    std::map<std::string, File> files;
    std::vector<Json> feed;                    // VaultEvent objects, seq 1, 2, ...
    std::map<std::string, Json> folder_moves;  // the reply to each folder move, by request id
  };
  struct Device {
    std::string user_id;
    std::string token;
    std::string device_id;
    std::string device_name;
    std::string device_type;
    std::string created_at;
    bool revoked = false;
    std::optional<std::int64_t> acked_seq;
  };
  struct ReauthGrant {
    std::string user_id;
    std::string action;
  };

  std::string add_account_locked(FakeAccount account);
  Account& account_by_email(std::string_view email);  // throws std::invalid_argument
  Account* find_account_by_email(std::string_view email);
  std::string issue_token_locked(Account& account, std::string device_id, std::string device_name,
                                 std::string device_type);
  std::int64_t append_event_locked(Account& account, FakeChange change);
  // Stores `page` over any page at its path, keeping what `page` leaves empty of the old one when
  // `keep_details` is set (title, area, type, confidence, tags, document), and appends its "write"
  // entry. Returns the entry's seq.
  std::int64_t store_page_locked(Account& account, FakePage page, bool keep_details,
                                 std::optional<std::string> device_id, std::string origin);
  // `route` run under the lock for the device the request's bearer token belongs to; the 401
  // answer when the token is missing, unknown or revoked.
  template <typename Route>
  auto as_device(const FakeRequest& request, Route&& route) -> std::invoke_result_t<Route, Device&>;
  Json profile(const Account& account) const;
  // A read of one page or file: the vault path after `prefix` checked, the caller authenticated
  // under the lock, the item looked up among the caller's account's `items`, and render(path, item)
  // answered, or 404 with `missing`.
  template <typename Items, typename Render>
  FakeResponse read_item(const FakeRequest& request, std::string_view prefix, Items Account::*items,
                         const char* missing, Render&& render);

  FakeResponse device_tokens(const FakeRequest& request);
  FakeResponse register_account(const FakeRequest& request);
  FakeResponse session(const FakeRequest& request);
  FakeResponse revoke_device(const FakeRequest& request);
  FakeResponse reauth(const FakeRequest& request);
  FakeResponse wipe_vault(const FakeRequest& request);
  FakeResponse delete_account(const FakeRequest& request);
  FakeResponse usage(const FakeRequest& request);
  FakeResponse capabilities(const FakeRequest& request);
  FakeResponse changes(const FakeRequest& request);
  FakeResponse ack(const FakeRequest& request);
  FakeResponse page(const FakeRequest& request);
  FakeResponse file(const FakeRequest& request);
  FakeResponse file_stream(const FakeRequest& request);
  // A device's page write (POST /vault/page) and deletions (DELETE /vault/page/…, /vault/file/…),
  // each refused with 409 CONFLICT when its base hash is not the item's current hash.
  FakeResponse write_page(const FakeRequest& request);
  FakeResponse delete_page(const FakeRequest& request);
  FakeResponse delete_file(const FakeRequest& request);
  // Folder moves (folder_moves.cpp): whether they are taken, and one move of every page and file
  // under a folder, answered once per request id.
  FakeResponse folder_agents(const FakeRequest& request);
  FakeResponse move_folder(const FakeRequest& request);
  template <typename Items>
  FakeResponse delete_item(const FakeRequest& request, std::string_view prefix, Items Account::*items,
                           const char* missing);

  LiveNotifier notifier_;
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;  // by id
  std::map<std::string, Device> devices_;    // by token
  std::map<std::string, ReauthGrant> reauth_grants_;
  std::uint64_t next_account_ = 1;
  ProxyFamilies proxies_;
  FakeDocuments documents_{*this};
};

// The service's clock as its records carry it: UTC to the second, "2026-12-19T04:55:00Z".
std::string now_iso();

// The address of a redirect hop: "/__fake/hop/<remaining>?to=<target, percent-encoded>". The hop
// with 0 remaining answers `target` with its built-in answer; the others redirect to the next.
std::string redirect_hop(int remaining, std::string_view target);

// The control routes under "/__fake/" (control_api.cpp), the redirect hops included.
std::vector<FakeRoute> control_routes(FakeCloud& cloud, CloudState& state);

}  // namespace noteloom::testing

// The fake cloud's documents and archives route families: every request below "/documents" or
// "/vault/archives" is answered with a reply a test scripted for it, and kept in its family's log.
//
//   cloud.proxies().script(ProxyFamily::kDocuments,
//                          {.method = "GET", .path = "/" + id, .response = FakeResponse::json({{"id",
//                          id}})});
//   ... the client under test calls GET /documents/<id> ...
//   auto seen = cloud.proxies().requests(ProxyFamily::kDocuments);  // paths relative to "/documents"
//
// A request goes to the newest scripted reply whose method matches ("*" matches any) and whose path
// equals the request's path below the family's prefix; a scripted path holding "?" must equal the
// path with its query. A request no reply takes goes to the family's unscripted handler when it has
// one (the documents service), else is answered 404 {"error": …, "code": "NOT_SCRIPTED"}.
// Scripted routes added with FakeCloud::on() still take precedence over the families.
//
// Control routes (end-to-end tests), <family> being "documents" or "archives":
//   POST   /__fake/proxies/<family>/replies   {method?, path, status?, body? (any JSON) | raw? (text),
//                                             content_type?, headers? {name: value}, times?} -> {}
//   GET    /__fake/proxies/<family>/requests  [{method, target, path, query, headers, body}]
//   DELETE /__fake/proxies/<family>/requests  forget the family's log
//
// Threading: every member may be called from any thread; the route handlers run on the server's.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_cloud/fake_cloud.h"

namespace noteloom::testing {

struct FakeRoute;

enum class ProxyFamily { kDocuments, kArchives };

class ProxyFamilies {
 public:
  struct Reply {
    std::string method = "*";
    std::string path;  // below the family's prefix, e.g. "/limits" or "/trash?limit=5"
    FakeResponse response;
    std::optional<int> times;  // answer this many requests, then step aside
  };

  void script(ProxyFamily family, Reply reply);
  // Answers the family's requests that no scripted reply takes (paths relative to its prefix);
  // kept across reset().
  void serve_unscripted(ProxyFamily family, FakeHandler handler);
  // The family's requests in arrival order, target and path relative to its prefix.
  std::vector<FakeRequest> requests(ProxyFamily family) const;
  void clear_requests(ProxyFamily family);
  // Forgets every scripted reply and logged request.
  void reset();

  // The two prefix routes of the service (built in).
  std::vector<FakeRoute> routes();
  // The control routes under "/__fake/proxies/".
  std::vector<FakeRoute> control_routes();

 private:
  struct Family {
    std::vector<Reply> replies;
    std::vector<FakeRequest> log;
  };

  FakeResponse answer(ProxyFamily family, const FakeRequest& request);

  mutable std::mutex mutex_;
  std::array<Family, 2> families_;
  std::array<FakeHandler, 2> unscripted_;
};

}  // namespace noteloom::testing

#include "fake_cloud/proxy_routes.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "fake_cloud/cloud_state.h"

namespace noteloom::testing {
namespace {

struct FamilyInfo {
  ProxyFamily family;
  std::string_view name;    // in the control routes
  std::string_view prefix;  // of the service's routes
};

constexpr std::array<FamilyInfo, 2> kFamilies{{
    {ProxyFamily::kDocuments, "documents", "/documents"},
    {ProxyFamily::kArchives, "archives", "/vault/archives"},
}};

std::size_t index_of(ProxyFamily family) { return family == ProxyFamily::kDocuments ? 0 : 1; }

// `request` with its target and path made relative to `prefix`.
FakeRequest below(const FakeRequest& request, std::string_view prefix) {
  FakeRequest relative = request;
  relative.target = request.target.substr(prefix.size());
  relative.path = request.path.substr(prefix.size());
  return relative;
}

// A reply read from a control body: {method?, path, status?, body? | raw?, content_type?, headers?, times?}.
ProxyFamilies::Reply reply_from_json(const Json& body) {
  if (!body.is_object()) throw std::invalid_argument("A scripted reply is a JSON object.");
  ProxyFamilies::Reply reply;
  try {
    reply.method = body.value("method", "*");
    reply.path = body.at("path").get<std::string>();
    const int status = body.value("status", 200);
    const std::string content_type = body.value("content_type", "application/json");
    if (body.contains("raw")) {
      reply.response = FakeResponse::raw(status, body.at("raw").get<std::string>(), content_type);
    } else if (body.contains("body")) {
      reply.response = FakeResponse::raw(status, body.at("body").dump(), content_type);
    } else {
      reply.response = FakeResponse::raw(status, "", "");
    }
    for (const auto& [name, value] : body.value("headers", std::map<std::string, std::string>{}))
      reply.response.set_header(name, value);
    if (body.contains("times")) reply.times = body.at("times").get<int>();
  } catch (const Json::exception&) {
    throw std::invalid_argument(
        "A scripted reply needs a text path; method, raw and content_type are texts, status and times "
        "numbers, headers an object of texts.");
  }
  return reply;
}

FakeResponse control_answer(const std::function<Json()>& action) {
  try {
    return FakeResponse::json(action());
  } catch (const std::exception& e) {
    return FakeResponse::json({{"error", e.what()}}, 400);
  }
}

}  // namespace

void ProxyFamilies::script(ProxyFamily family, Reply reply) {
  std::lock_guard lock(mutex_);
  families_[index_of(family)].replies.push_back(std::move(reply));
}

std::vector<FakeRequest> ProxyFamilies::requests(ProxyFamily family) const {
  std::lock_guard lock(mutex_);
  return families_[index_of(family)].log;
}

void ProxyFamilies::clear_requests(ProxyFamily family) {
  std::lock_guard lock(mutex_);
  families_[index_of(family)].log.clear();
}

void ProxyFamilies::reset() {
  std::lock_guard lock(mutex_);
  for (auto& family : families_) family = Family{};
}

void ProxyFamilies::serve_unscripted(ProxyFamily family, FakeHandler handler) {
  std::lock_guard lock(mutex_);
  unscripted_[index_of(family)] = std::move(handler);
}

FakeResponse ProxyFamilies::answer(ProxyFamily family, const FakeRequest& request) {
  FakeHandler unscripted;
  {
    std::lock_guard lock(mutex_);
    Family& state = families_[index_of(family)];
    state.log.push_back(request);
    for (auto it = state.replies.rbegin(); it != state.replies.rend(); ++it) {
      if (it->method != "*" && it->method != request.method) continue;
      const bool with_query = it->path.find('?') != std::string::npos;
      if (it->path != (with_query ? request.target : request.path)) continue;
      FakeResponse response = it->response;
      if (it->times && --*it->times <= 0) state.replies.erase(std::next(it).base());
      return response;
    }
    unscripted = unscripted_[index_of(family)];
  }
  // Outside the lock: the handler may take locks of its own.
  if (unscripted) return unscripted(request);
  return FakeResponse::json({{"error", "No reply is scripted for this route."}, {"code", "NOT_SCRIPTED"}},
                            404);
}

std::vector<FakeRoute> ProxyFamilies::routes() {
  std::vector<FakeRoute> out;
  for (const auto& info : kFamilies) {
    out.push_back({"*", std::string(info.prefix), true, true, [this, info](const FakeRequest& request) {
                     return answer(info.family, below(request, info.prefix));
                   }});
  }
  return out;
}

std::vector<FakeRoute> ProxyFamilies::control_routes() {
  std::vector<FakeRoute> out;
  for (const auto& info : kFamilies) {
    const std::string base = "/__fake/proxies/" + std::string(info.name);
    const ProxyFamily family = info.family;
    out.push_back({"POST", base + "/replies", false, true, [this, family](const FakeRequest& request) {
                     return control_answer([&] {
                       const Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
                       script(family, reply_from_json(body));
                       return Json::object();
                     });
                   }});
    out.push_back({"GET", base + "/requests", false, true, [this, family](const FakeRequest&) {
                     return control_answer([&] {
                       Json list = Json::array();
                       for (const auto& seen : requests(family)) list.push_back(seen.to_json());
                       return list;
                     });
                   }});
    out.push_back({"DELETE", base + "/requests", false, true, [this, family](const FakeRequest&) {
                     return control_answer([&] {
                       clear_requests(family);
                       return Json::object();
                     });
                   }});
  }
  return out;
}

}  // namespace noteloom::testing

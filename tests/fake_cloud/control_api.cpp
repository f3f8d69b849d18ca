// The control routes through which the end-to-end tests seed and inspect the executable:
//
//   POST   /__fake/reset          forget everything (accounts, vaults, scripted routes, requests)
//   POST   /__fake/accounts       {email, password, access_key?, name?, username?, id?} -> {id}
//   POST   /__fake/device-tokens  {email, device_id, device_name?} -> {token}
//   POST   /__fake/pages          {email, path, content, title?, area?, type?, confidence?, tags?,
//                                 document_id?, device_id?} -> {seq}; with device_id, written as
//                                 that device's sync writes it (another device's edit)
//   GET    /__fake/vault?email=…  the account's pages {content, content_hash, document_id, title}
//                                 and files {content_hash, size_bytes}, by path
//   POST   /__fake/files          {email, path, content (text) | content_base64, mime_type?} -> {seq}
//   POST   /__fake/changes        {email, op?, path, content_hash?, device_id?, origin?} -> {seq}
//   POST   /__fake/faults         {method, path, prefix?, ...a FakeFault} -> {}
//   GET    /__fake/requests       every recorded request (FakeRequest::to_json)
//   DELETE /__fake/requests       forget the recorded requests
//   GET    /__fake/devices        every device token's record, the token itself left out
//   GET    /__fake/live           {connections}
//   POST   /__fake/live           {scripts: [a FakeLiveScript...]} -> {}; the next live-channel
//                                 connections follow them in order (live_scripts.h)
//   *      /__fake/proxies/…      the documents and archives route families (proxy_routes.h)
//
// The documents service (document_service.h):
//   POST   /__fake/documents                  {email, path, content, id?, metadata?, owner_email?,
//                                             role?, trashed_at?, manifest?, assets_stale?} -> the
//                                             document as GET answers it
//   GET    /__fake/documents/<id>             the document as GET answers it to its owner, its
//                                             `revisions` (oldest first), `annotations` {comments,
//                                             suggestions} and `roles` {account id: role}
//   POST   /__fake/documents/save             {id, content, metadata?, reason? (default
//                                             "legacy-write")} -> the document (a revision saved
//                                             elsewhere)
//   POST   /__fake/documents/grants           {document_id, email, role} -> the roles
//   POST   /__fake/documents/comments         {document_id, email (the author), body, revision_id?,
//                                             from?, to?, quote?, resolved?} -> the comment
//   POST   /__fake/documents/suggestions      {document_id, email (the author), replacement,
//                                             revision_id?, from?, to?, quote?, status?} -> the
//                                             suggestion (anchors as FakeComment describes them)
//   POST   /__fake/documents/assets           {document_id, revision_id, content | content_base64 |
//                                             size (that many pattern bytes), content_type? (null:
//                                             no header), hash?} -> {hash}
//   POST   /__fake/documents/holds            {method?, path (a regular expression)} -> {id}
//   GET    /__fake/documents/holds/<id>       {arrived}
//   POST   /__fake/documents/holds/<id>/release  -> {}
//   POST   /__fake/documents/faults           {method?, path (a regular expression), ...a FakeFault}
//                                             -> {}; times defaults to 1
//   POST   /__fake/documents/exports/preview  {html?, html_size?, omit_html?, filename? (any JSON),
//                                             omit_filename?, delay_ms?, times?} -> {}; how later
//                                             print previews answer (FakeExportPreview)
//   POST   /__fake/documents/tampers          {method?, path (a regular expression), pointer (a
//                                             JSON pointer), value?} -> {}; the next matching
//                                             answer with that member set to `value`, or removed
//                                             when `value` is absent
//
// A refused control call answers 400 {"error": <sentence>}.
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <openssl/evp.h>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include "fake_cloud/cloud_state.h"
#include "fake_cloud/document_service.h"
#include "lib/url_query.h"

namespace noteloom::testing {
namespace {

constexpr std::string_view kHopPrefix = "/__fake/hop/";

Json body_of(const FakeRequest& request) {
  Json body = Json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    throw std::invalid_argument("The control body must be a JSON object.");
  return body;
}

std::string required_text(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || !it->is_string())
    throw std::invalid_argument(std::string("The text member ") + key + " is required.");
  return it->get<std::string>();
}

std::optional<std::string> optional_text(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string("The member ") + key + " must be a text.");
  return it->get<std::string>();
}

// Standard padded Base64, decoded by OpenSSL as the fake's encoding side is.
std::string decode_base64(std::string_view text) {
  const auto refuse = [] { return std::invalid_argument("content_base64 is not Base64."); };
  const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
  if (text.size() % 4 != 0 || (!text.empty() && padding > 2)) throw refuse();
  std::string out(text.size() / 4 * 3, '\0');
  const int written =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (written < 0) throw refuse();
  // The decoder counts padding as zero bytes.
  out.resize(static_cast<std::size_t>(written) - padding);
  return out;
}

// The decoded value of the first query parameter `name`; nullopt when there is none.
std::optional<std::string> decoded_query_param(const FakeRequest& request, std::string_view name) {
  for (auto& param : query_params(request.query, false)) {
    if (param.raw_key == name) return std::move(param.value);
  }
  return std::nullopt;
}

// Bytes of a size a test names, alike on every run.
std::string pattern_bytes(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + 7) % 251);
  return out;
}

// The holds the end-to-end tests made, by the number they were given.
struct ControlHolds {
  std::mutex mutex;
  std::map<std::int64_t, FakeDocuments::Hold> holds;
  std::int64_t next = 1;

  FakeDocuments::Hold find(const std::string& id) {
    std::lock_guard lock(mutex);
    auto it = holds.find(std::stoll(id));
    if (it == holds.end()) throw std::invalid_argument("No hold has the id " + id + ".");
    return it->second;
  }
};

// Wraps a control handler: a refused call answers 400 with the reason.
FakeHandler control(std::function<Json(const FakeRequest&)> action) {
  return [action = std::move(action)](const FakeRequest& request) {
    try {
      return FakeResponse::json(action(request));
    } catch (const std::exception& e) {
      return FakeResponse::json({{"error", e.what()}}, 400);
    }
  };
}

}  // namespace

namespace {

template <typename Add>
void add_document_routes(Add& add, FakeDocuments& documents) {
  constexpr std::string_view kBase = "/__fake/documents/";
  auto holds = std::make_shared<ControlHolds>();
  add("POST", "/__fake/documents", false, control([&documents](const FakeRequest& request) {
        const Json body = body_of(request);
        FakeDocument document{.id = optional_text(body, "id").value_or(""),
                              .path = required_text(body, "path"),
                              .content = required_text(body, "content"),
                              .metadata = body.value("metadata", Json::object()),
                              .owner_email = optional_text(body, "owner_email").value_or(""),
                              .role = optional_text(body, "role").value_or("owner"),
                              .trashed_at = optional_text(body, "trashed_at"),
                              .manifest = body.value("manifest", Json()),
                              .assets_stale = body.value("assets_stale", Json())};
        return documents.add(required_text(body, "email"), std::move(document));
      }));
  // The document by id; the routes below it are more specific and added later, so they win.
  add("GET", std::string(kBase), true, control([&documents, kBase](const FakeRequest& request) {
        const std::string id = request.path.substr(kBase.size());
        Json out = documents.get(id);
        out["revisions"] = documents.revisions(id);
        out["annotations"] = documents.annotations(id);
        out["roles"] = documents.roles(id);
        return out;
      }));
  add("POST", "/__fake/documents/save", false, control([&documents](const FakeRequest& request) {
        const Json body = body_of(request);
        return documents.save(required_text(body, "id"), required_text(body, "content"),
                              body.value("metadata", Json::object()),
                              optional_text(body, "reason").value_or("legacy-write"));
      }));
  add("POST", "/__fake/documents/grants", false, control([&documents](const FakeRequest& request) {
        const Json body = body_of(request);
        const std::string id = required_text(body, "document_id");
        documents.grant(id, required_text(body, "email"), required_text(body, "role"));
        return documents.roles(id);
      }));
  add("POST", "/__fake/documents/comments", false, control([&documents](const FakeRequest& request) {
        const Json body = body_of(request);
        FakeComment comment{.author_email = required_text(body, "email"),
                            .body = required_text(body, "body"),
                            .revision_id = optional_text(body, "revision_id").value_or(""),
                            .from = body.value("from", std::int64_t{0}),
                            .to = body.value("to", std::int64_t{0}),
                            .quote = optional_text(body, "quote"),
                            .resolved = body.value("resolved", false)};
        return documents.add_comment(required_text(body, "document_id"), comment);
      }));
  add("POST", "/__fake/documents/suggestions", false, control([&documents](const FakeRequest& request) {
        const Json body = body_of(request);
        FakeSuggestion suggestion{.author_email = required_text(body, "email"),
                                  .replacement = required_text(body, "replacement"),
                                  .revision_id = optional_text(body, "revision_id").value_or(""),
                                  .from = body.value("from", std::int64_t{0}),
                                  .to = body.value("to", std::int64_t{0}),
                                  .quote = optional_text(body, "quote"),
                                  .status = optional_text(body, "status").value_or("pending")};
        return documents.add_suggestion(required_text(body, "document_id"), suggestion);
      }));
  add("POST", "/__fake/documents/assets", false, control([&documents](const FakeRequest& request) {
        const Json body = body_of(request);
        FakeAsset asset;
        auto text = optional_text(body, "content");
        auto encoded = optional_text(body, "content_base64");
        const bool sized = body.contains("size");
        if (text.has_value() + encoded.has_value() + sized != 1) {
          throw std::invalid_argument("Give the asset's bytes as content, content_base64 or size.");
        }
        if (text) asset.bytes = *text;
        if (encoded) asset.bytes = decode_base64(*encoded);
        if (sized) asset.bytes = pattern_bytes(body["size"].get<std::size_t>());
        if (body.contains("content_type"))
          asset.content_type = optional_text(body, "content_type").value_or("");
        asset.hash = optional_text(body, "hash").value_or("");
        return Json{{"hash", documents.add_asset(required_text(body, "document_id"),
                                                 required_text(body, "revision_id"), std::move(asset))}};
      }));
  add("POST", "/__fake/documents/holds", false, control([&documents, holds](const FakeRequest& request) {
        const Json body = body_of(request);
        auto hold =
            documents.hold_next(optional_text(body, "method").value_or("*"), required_text(body, "path"));
        std::lock_guard lock(holds->mutex);
        const std::int64_t id = holds->next++;
        holds->holds.emplace(id, std::move(hold));
        return Json{{"id", id}};
      }));
  // GET /__fake/documents/holds/<id> and POST /__fake/documents/holds/<id>/release.
  const std::string hold_base = std::string(kBase) + "holds/";
  add("GET", hold_base, true, control([holds, hold_base](const FakeRequest& request) {
        return Json{{"arrived", holds->find(request.path.substr(hold_base.size())).arrived()}};
      }));
  add("POST", hold_base, true, control([holds, hold_base](const FakeRequest& request) {
        constexpr std::string_view kRelease = "/release";
        std::string_view rest = std::string_view(request.path).substr(hold_base.size());
        if (!rest.ends_with(kRelease)) throw std::invalid_argument("Holds are released at <id>/release.");
        rest.remove_suffix(kRelease.size());
        holds->find(std::string(rest)).release();
        return Json::object();
      }));
  add("POST", "/__fake/documents/faults", false, control([&documents](const FakeRequest& request) {
        const Json body = body_of(request);
        documents.fail_next(optional_text(body, "method").value_or("*"), required_text(body, "path"),
                            FakeFault::from_json(body));
        return Json::object();
      }));
  add("POST", "/__fake/documents/exports/preview", false, control([&documents](const FakeRequest& request) {
        const Json body = body_of(request);
        FakeExportPreview script{.html = optional_text(body, "html"),
                                 .html_size = body.value("html_size", std::size_t{0}),
                                 .omit_html = body.value("omit_html", false),
                                 .filename = std::nullopt,
                                 .omit_filename = body.value("omit_filename", false),
                                 .delay = std::chrono::milliseconds(body.value("delay_ms", 0)),
                                 .times = std::nullopt};
        if (body.contains("filename")) script.filename = body["filename"];
        if (body.contains("times")) script.times = body["times"].get<int>();
        documents.script_export_preview(std::move(script));
        return Json::object();
      }));
  add("POST", "/__fake/documents/tampers", false, control([&documents](const FakeRequest& request) {
        const Json body = body_of(request);
        FakeTamper tamper{required_text(body, "pointer"), std::nullopt};
        if (body.contains("value")) tamper.value = body["value"];
        documents.tamper_next(optional_text(body, "method").value_or("*"), required_text(body, "path"),
                              std::move(tamper));
        return Json::object();
      }));
}

}  // namespace

std::string redirect_hop(int remaining, std::string_view target) {
  return std::string(kHopPrefix) + std::to_string(remaining) +
         "?to=" + boost::urls::encode(target, boost::urls::unreserved_chars);
}

std::vector<FakeRoute> control_routes(FakeCloud& cloud, CloudState& state) {
  std::vector<FakeRoute> routes;
  auto add = [&](std::string method, std::string path, bool prefix, FakeHandler handler) {
    routes.push_back({std::move(method), std::move(path), prefix, true, std::move(handler)});
  };

  add("POST", "/__fake/reset", false, control([&cloud](const FakeRequest&) {
        cloud.reset();
        return Json::object();
      }));
  add("POST", "/__fake/accounts", false, control([&cloud](const FakeRequest& request) {
        const Json body = body_of(request);
        FakeAccount account{required_text(body, "email"),      required_text(body, "password"),
                            optional_text(body, "access_key"), optional_text(body, "name").value_or(""),
                            optional_text(body, "username"),   optional_text(body, "id").value_or("")};
        return Json{{"id", cloud.add_account(std::move(account))}};
      }));
  add("POST", "/__fake/device-tokens", false, control([&cloud](const FakeRequest& request) {
        const Json body = body_of(request);
        return Json{
            {"token", cloud.issue_device_token(required_text(body, "email"), required_text(body, "device_id"),
                                               optional_text(body, "device_name").value_or("Desk"))}};
      }));
  add("POST", "/__fake/pages", false, control([&cloud](const FakeRequest& request) {
        const Json body = body_of(request);
        FakePage page;
        page.path = required_text(body, "path");
        page.content = required_text(body, "content");
        page.title = optional_text(body, "title").value_or("");
        page.area = optional_text(body, "area").value_or("");
        page.type = optional_text(body, "type").value_or("");
        page.confidence = optional_text(body, "confidence").value_or("");
        page.document_id = optional_text(body, "document_id");
        if (body.contains("tags")) page.tags = body["tags"].get<std::vector<std::string>>();
        return Json{{"seq", cloud.add_page(required_text(body, "email"), std::move(page),
                                           optional_text(body, "device_id"))}};
      }));
  add("GET", "/__fake/vault", false, control([&cloud](const FakeRequest& request) {
        auto email = decoded_query_param(request, "email");
        if (!email) throw std::invalid_argument("The query parameter email is required.");
        return cloud.vault(*email);
      }));
  add("POST", "/__fake/files", false, control([&cloud](const FakeRequest& request) {
        const Json body = body_of(request);
        auto text = optional_text(body, "content");
        auto encoded = optional_text(body, "content_base64");
        if (text.has_value() == encoded.has_value()) {
          throw std::invalid_argument("Give the file's bytes as content or as content_base64.");
        }
        std::string bytes = text ? *text : decode_base64(*encoded);
        return Json{{"seq", cloud.add_file(required_text(body, "email"), required_text(body, "path"),
                                           std::move(bytes), optional_text(body, "mime_type"))}};
      }));
  add("POST", "/__fake/changes", false, control([&cloud](const FakeRequest& request) {
        const Json body = body_of(request);
        FakeChange change{optional_text(body, "op").value_or("write"), required_text(body, "path"),
                          optional_text(body, "content_hash"), optional_text(body, "device_id"),
                          optional_text(body, "origin")};
        return Json{{"seq", cloud.push_change(required_text(body, "email"), std::move(change))}};
      }));
  add("POST", "/__fake/faults", false, control([&cloud](const FakeRequest& request) {
        const Json body = body_of(request);
        const bool prefix = body.value("prefix", false);
        cloud.fault(required_text(body, "method"), required_text(body, "path"), FakeFault::from_json(body),
                    prefix);
        return Json::object();
      }));
  add("GET", "/__fake/requests", false, control([&cloud](const FakeRequest&) {
        Json out = Json::array();
        for (const auto& seen : cloud.requests()) out.push_back(seen.to_json());
        return out;
      }));
  add("DELETE", "/__fake/requests", false, control([&cloud](const FakeRequest&) {
        cloud.clear_requests();
        return Json::object();
      }));
  add("GET", "/__fake/devices", false, control([&state](const FakeRequest&) { return state.devices(); }));
  add("GET", "/__fake/live", false, control([&cloud](const FakeRequest&) {
        return Json{{"connections", cloud.live_connections()}};
      }));
  add("POST", "/__fake/live", false, control([&cloud](const FakeRequest& request) {
        const Json listed = body_of(request).value("scripts", Json());
        if (!listed.is_array())
          throw std::invalid_argument("The member scripts must be a list of live scripts.");
        std::vector<FakeLiveScript> scripts;
        for (const Json& script : listed) scripts.push_back(FakeLiveScript::from_json(script));
        cloud.script_live(std::move(scripts));
        return Json::object();
      }));

  // Redirect hops: the chain a FakeFault with `redirects` starts.
  add("*", std::string(kHopPrefix), true, [&cloud](const FakeRequest& request) {
    const int remaining = std::stoi(request.path.substr(kHopPrefix.size()));
    const std::string target = decoded_query_param(request, "to").value_or("/");
    if (remaining > 0) return FakeResponse::redirect(302, redirect_hop(remaining - 1, target));
    FakeRequest original = request;
    original.target = target;
    const auto question = target.find('?');
    original.path = target.substr(0, question);
    original.query = question == std::string::npos ? "" : target.substr(question + 1);
    return cloud.stateful(original);
  });
  for (auto& route : state.proxies().control_routes()) routes.push_back(std::move(route));
  add_document_routes(add, state.documents());
  return routes;
}

}  // namespace noteloom::testing

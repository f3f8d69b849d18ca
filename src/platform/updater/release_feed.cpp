#include "platform/updater/release_feed.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>

#include "lib/bounded_json.h"

namespace noteloom::platform::updater {
namespace {

std::string_view drop_leading_v(std::string_view text) {
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  return text;
}

// The URL part `what` as curl parses it, or nothing.
std::optional<std::string> url_part(CURLU* url, CURLUPart what) {
  char* part = nullptr;
  if (curl_url_get(url, what, &part, 0) != CURLUE_OK || part == nullptr) return std::nullopt;
  std::string text(part);
  curl_free(part);
  return text;
}

bool is_loopback_literal(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

Result<std::string> string_member(const Json& object, const char* key, bool required) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    if (required) return fail(std::string("The release feed has no `") + key + "`.");
    return std::string();
  }
  if (!it->is_string()) return fail(std::string("The release feed's `") + key + "` is not text.");
  return it->get<std::string>();
}

}  // namespace

const char* const kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";

Result<UpdaterSettings> UpdaterSettings::from_json(const OrderedJson& entry) {
  constexpr const char* kMalformed = "The updater settings are malformed.";
  if (!entry.is_object()) return fail(kMalformed);
  UpdaterSettings settings;
  auto endpoints = entry.find("endpoints");
  auto pubkey = entry.find("pubkey");
  if (endpoints == entry.end() || !endpoints->is_array() || pubkey == entry.end() || !pubkey->is_string()) {
    return fail(kMalformed);
  }
  for (const auto& endpoint : *endpoints) {
    if (!endpoint.is_string()) return fail(kMalformed);
    settings.endpoints.push_back(endpoint.get<std::string>());
  }
  settings.pubkey = pubkey->get<std::string>();
  if (auto flag = entry.find("requireSignedVersion"); flag != entry.end()) {
    if (!flag->is_boolean()) return fail(kMalformed);
    settings.require_signed_version = flag->get<bool>();
  }
  return settings;
}

std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux";
#endif
}

Status<> check_transport(std::string_view url, std::string_view refusal) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return fail(std::string(refusal));
  }
  const auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  const auto host = url_part(parsed.get(), CURLUPART_HOST);
  if (scheme == "https") return ok_status();
  if (scheme == "http" && host && is_loopback_literal(*host)) return ok_status();
  return fail(std::string(refusal));
}

Result<Release> parse_release(std::string_view body, std::string_view platform) {
  const auto document = parse_bounded_json(body);
  if (!document && document.error() == JsonFault::kTooDeep) {
    return fail(json_fault_text(JsonFault::kTooDeep, "The release feed"));
  }
  if (!document || !document->is_object()) return fail("The release feed did not answer with a JSON object.");
  const Json& feed = *document;

  Release release;
  if (feed.contains("version")) {
    auto version = string_member(feed, "version", true);
    if (!version) return version.failure();
    release.announced_version = std::move(*version);
  } else {
    auto name = string_member(feed, "name", false);
    if (!name) return name.failure();
    if (name->empty()) return fail("The release feed has no `version`.");
    release.announced_version = std::move(*name);
  }
  auto parsed = SemanticVersion::parse(drop_leading_v(release.announced_version));
  if (!parsed) return fail("The release feed announced a version that is not a semantic version.");
  release.version = std::move(*parsed);

  auto notes = string_member(feed, "notes", false);
  if (!notes) return notes.failure();
  release.notes = std::move(*notes);
  auto date = string_member(feed, "pub_date", false);
  if (!date) return date.failure();
  release.pub_date = std::move(*date);

  const Json* package = &feed;
  if (auto platforms = feed.find("platforms"); platforms != feed.end()) {
    if (!platforms->is_object()) return fail("The release feed's `platforms` is not an object.");
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) {
      return fail("The release feed lists no package for this platform (" + std::string(platform) + ").");
    }
    package = &*entry;
  }
  auto url = string_member(*package, "url", true);
  if (!url) return url.failure();
  auto signature = string_member(*package, "signature", true);
  if (!signature) return signature.failure();
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return release;
}

bool is_newer(const Release& release, const SemanticVersion& running) {
  return release.version.compare(running) > 0;
}

Status<> check_signed_version(std::string_view trusted_comment, std::string_view announced_version) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string_view> signed_field;
  std::size_t start = 0;
  while (start <= trusted_comment.size()) {
    auto end = trusted_comment.find('\t', start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const auto field = trusted_comment.substr(start, end - start);
    if (field.substr(0, kField.size()) == kField) {
      signed_field = field.substr(kField.size());
      break;
    }
    start = end + 1;
  }
  if (!signed_field) {
    return fail(
        "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
        "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.");
  }
  const auto signed_text = drop_leading_v(*signed_field);
  const auto announced_text = drop_leading_v(announced_version);
  const auto signed_version = SemanticVersion::parse(signed_text);
  const auto announced = SemanticVersion::parse(announced_text);
  const bool same =
      signed_version && announced ? signed_version->compare(*announced) == 0 : signed_text == announced_text;
  if (same) return ok_status();
  return fail("The update was signed for version " + std::string(*signed_field) +
              " but the update endpoint announced version " + std::string(announced_version) +
              ". The endpoint response may have been tampered with to force installing a different release.");
}

}  // namespace noteloom::platform::updater

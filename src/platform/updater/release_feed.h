// The update feed: the updater's settings, the transport rule for its addresses, the release
// description the feed answers with, and the rule that ties a signature to the announced version.
//
// Transport rule: the feed and the package are fetched over HTTPS only. Plain HTTP is accepted
// for a literal loopback address alone (127.0.0.0/8 or [::1], never a host name, which the
// system's resolver could send elsewhere), so that tests can serve a feed on this machine; no
// other machine can sit between the application and a loopback server.
//
// Thread-safety: all functions are pure and may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"
#include "platform/updater/semantic_version.h"

namespace noteloom::platform::updater {

// The "updater" entry of the shell's plugin settings.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // Base64 of a minisign public-key file
  bool require_signed_version = true;

  // Reads {"endpoints": [...], "pubkey": "...", "requireSignedVersion": true}.
  static Result<UpdaterSettings> from_json(const OrderedJson& entry);
};

// The key under which the release feed's `platforms` object lists this build's package, e.g.
// "linux-x86_64".
std::string platform_key();

// OK for an https address, or an http address whose host is a literal loopback address.
// Otherwise fails with `refusal`.
Status<> check_transport(std::string_view url, std::string_view refusal);

// "The configured updater endpoint must use a secure protocol like `https`."
extern const char* const kInsecureEndpointText;

// One release as the feed describes it, for this platform.
struct Release {
  std::string announced_version;  // as the feed wrote it
  SemanticVersion version;        // parsed, leading "v" dropped
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // Base64 of a minisign signature file
};

// Reads the feed's JSON: `version` (or `name`), `notes`, `pub_date`, and either `platforms`
// (platform key -> {url, signature}) or `url` and `signature` at the top level.
Result<Release> parse_release(std::string_view body, std::string_view platform);

// Whether `release` is newer than `running`: major, minor, patch, then pre-release.
bool is_newer(const Release& release, const SemanticVersion& running);

// The version check of a signed package: the trusted comment's tab-separated field "version:…"
// must name the announced version (leading "v" dropped on both sides; compared as semantic
// versions, or as text when either does not parse). Fails with the refusal texts users' reports
// quote verbatim.
Status<> check_signed_version(std::string_view trusted_comment, std::string_view announced_version);

}  // namespace noteloom::platform::updater

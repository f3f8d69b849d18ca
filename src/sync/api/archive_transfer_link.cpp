// The check of a signed archive download link before it is fetched: the archive service hands out
// links on the API's own origin, under "/archive-transfer/…/download". A link is fetched without
// the token, but it still must not lead anywhere else.
//
// Links are parsed as RFC 3986 URIs. Only http and https links are judged, since only those have a
// default port to stand for an absent one. Hosts are compared decoded and ASCII lower-cased. A path
// with a dot segment ("." or "..", escaped or not) is refused rather than resolved, so the path
// judged is the path requested. Any user info, even empty, refuses the link.
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <charconv>
#include <cstdint>

#include "sync/api/api_client.h"

namespace noteloom::sync {
namespace {

std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct Origin {
  boost::urls::scheme scheme;
  std::string host;
  std::uint32_t port;

  bool operator==(const Origin&) const = default;
};

// The origin of an http or https URI with a host and no user info; nullopt for anything else.
std::optional<Origin> web_origin(const boost::urls::url_view& uri) {
  const auto scheme = uri.scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https) return std::nullopt;
  if (uri.has_userinfo() || uri.host_type() == boost::urls::host_type::none || uri.encoded_host().empty())
    return std::nullopt;
  std::uint32_t port = scheme == boost::urls::scheme::https ? 443 : 80;
  const std::string_view written = uri.port();
  if (!written.empty()) {
    const auto [end, error] = std::from_chars(written.data(), written.data() + written.size(), port);
    if (error != std::errc() || end != written.data() + written.size() || port > 65535) return std::nullopt;
  }
  return Origin{scheme, lower_ascii(uri.host()), port};
}

bool is_dot_segment(std::string_view segment) {
  const std::string lowered = lower_ascii(std::string(segment));
  return lowered == "." || lowered == ".." || lowered == "%2e" || lowered == ".%2e" || lowered == "%2e." ||
         lowered == "%2e%2e";
}

bool holds_dot_segment(std::string_view path) {
  while (true) {
    const std::size_t slash = path.find('/');
    if (is_dot_segment(path.substr(0, slash))) return true;
    if (slash == std::string_view::npos) return false;
    path.remove_prefix(slash + 1);
  }
}

}  // namespace

bool ApiClient::archive_transfer_url_allowed(std::string_view url) const {
  const auto link = boost::urls::parse_uri(url);
  if (!link) return false;
  const std::string base_text = join_api_url(base_url_, "");
  const auto base = boost::urls::parse_uri(base_text);
  if (!base) return false;
  const auto link_origin = web_origin(*link);
  if (!link_origin || link_origin != web_origin(*base)) return false;
  const std::string_view path = link->encoded_path();
  return path.starts_with("/archive-transfer/") && path.ends_with("/download") && !holds_dot_segment(path);
}

}  // namespace noteloom::sync

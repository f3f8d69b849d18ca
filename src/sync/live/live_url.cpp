#include "sync/live/live_url.h"

#include <boost/url/parse.hpp>

namespace noteloom::sync {
namespace {

void replace_first(std::string& text, std::string_view from, std::string_view to) {
  if (const auto at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::string live_url(std::string_view api_base_url) {
  std::string url(api_base_url);
  replace_first(url, "https://", "wss://");
  replace_first(url, "http://", "ws://");
  return url + "/v1/vault/live";
}

Result<LiveEndpoint> parse_live_endpoint(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail("The live channel URL \"" + std::string(url) + "\" is not a valid URL.");
  const auto scheme = parsed->scheme();
  if (scheme != "ws" && scheme != "wss")
    return fail("The live channel URL \"" + std::string(url) + "\" is neither a ws:// nor a wss:// URL.");
  if (!parsed->has_authority() || parsed->encoded_host().empty())
    return fail("The live channel URL \"" + std::string(url) + "\" names no host.");
  LiveEndpoint endpoint;
  endpoint.tls = scheme == "wss";
  endpoint.host = std::string(parsed->encoded_host_address());
  endpoint.port = parsed->has_port() ? std::string(parsed->port()) : (endpoint.tls ? "443" : "80");
  endpoint.target = std::string(parsed->encoded_path());
  if (endpoint.target.empty()) endpoint.target = "/";
  if (parsed->has_query()) endpoint.target += "?" + std::string(parsed->encoded_query());
  return endpoint;
}

Status<> check_header_value(std::string_view header, std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F)
      return fail("The " + std::string(header) +
                  " header value holds a control character, which a request cannot carry.");
  }
  return ok_status();
}

}  // namespace noteloom::sync

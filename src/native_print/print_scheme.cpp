#include "native_print/print_scheme.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "native_print/print_preview.h"

namespace noteloom::native_print {
namespace {

constexpr std::string_view kExpired = "Print preview expired.";

// The path of `uri` without its query or fragment, "/" when it has none.
std::string_view path_of(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  if (path_start == std::string_view::npos) return "/";
  rest = rest.substr(path_start);
  const auto end = rest.find_first_of("?#");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

platform::SchemeResponse answer(int status, std::vector<std::uint8_t> body) {
  platform::SchemeResponse response;
  response.status = status;
  response.content_type = "text/html; charset=utf-8";
  // The page is a snapshot rendered elsewhere: it may style itself and show inline images, and
  // nothing else. No script runs and nothing is fetched, kept or sniffed.
  response.headers = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src 'none'; "
       "connect-src 'none'; frame-src 'none'; object-src 'none'; form-action 'none'; base-uri 'none'"},
  };
  response.body = std::move(body);
  return response;
}

}  // namespace

platform::SchemeResponse protocol(const std::string& webview_label, const platform::SchemeRequest& request) {
  std::string_view id = path_of(request.uri);
  while (id.starts_with('/')) id.remove_prefix(1);
  std::vector<std::uint8_t> html;
  bool found = false;
  {
    auto held = previews::lock();
    auto entry = held->find(std::string(id));
    if (entry != held->end() && request.method == "GET" && webview_label == entry->second.window_label) {
      html.assign(entry->second.html.begin(), entry->second.html.end());
      found = true;
    }
  }
  if (found) return answer(200, std::move(html));
  return answer(404, std::vector<std::uint8_t>(kExpired.begin(), kExpired.end()));
}

}  // namespace noteloom::native_print

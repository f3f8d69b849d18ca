#include "vault/external_open.h"

#include "platform/opener.h"

namespace noteloom::vault {
namespace {

bool has_web_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return scheme == "http" || scheme == "https";
}

}  // namespace

Status<> open_in_finder(const std::string& path) {
  if (path.empty() || path.front() != '/')
    return fail("Only an absolute path can be shown in the file manager.");
  return platform::current_opener().reveal(path);
}

Status<> open_external_url(const std::string& url) {
  if (!has_web_scheme(url)) return fail("Only http and https links can be opened.");
  return platform::current_opener().open(url);
}

}  // namespace noteloom::vault

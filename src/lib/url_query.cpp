#include "lib/url_query.h"

#include <algorithm>
#include <boost/url/parse_query.hpp>

namespace noteloom {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters a query may hold as they are (RFC 3986: pchar, "/" and "?"), "%" aside.
bool allowed_in_query(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(static_cast<char>(c)) != std::string_view::npos;
}

// `query` with every byte the grammar refuses written as an escape of itself, and where each byte
// of `query` starts in the result (one more entry for the end).
struct Escaped {
  std::string text;
  std::vector<std::size_t> starts;
};

Escaped escape_refused(std::string_view query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  Escaped out;
  out.text.reserve(query.size());
  out.starts.reserve(query.size() + 1);
  for (std::size_t i = 0; i < query.size(); ++i) {
    out.starts.push_back(out.text.size());
    const auto c = static_cast<unsigned char>(query[i]);
    const bool escape = c == '%' && i + 2 < query.size() && is_hex(query[i + 1]) && is_hex(query[i + 2]);
    if (allowed_in_query(c) || escape) {
      out.text += static_cast<char>(c);
    } else {
      out.text += '%';
      out.text += kHex[c >> 4];
      out.text += kHex[c & 0x0F];
    }
  }
  out.starts.push_back(out.text.size());
  return out;
}

}  // namespace

std::vector<QueryParam> query_params(std::string_view query, bool plus_is_space) {
  const Escaped escaped = escape_refused(query);
  // Every byte the grammar refuses is escaped above, so the parse cannot fail.
  const auto params = boost::urls::parse_query(escaped.text).value();
  // An offset into the escaped text at a parameter's edge ("&", "=", an end) is the start of a
  // byte of `query` that was kept as it was.
  const auto original = [&](const char* at) {
    const auto offset = static_cast<std::size_t>(at - escaped.text.data());
    return static_cast<std::size_t>(std::lower_bound(escaped.starts.begin(), escaped.starts.end(), offset) -
                                    escaped.starts.begin());
  };
  const auto raw = [&](boost::urls::pct_string_view part) {
    if (part.empty()) return std::string_view();
    const std::size_t begin = original(part.data());
    return query.substr(begin, original(part.data() + part.size()) - begin);
  };
  boost::urls::encoding_opts options;
  options.space_as_plus = plus_is_space;
  std::vector<QueryParam> out;
  out.reserve(params.size());
  for (const auto& param : params) {
    QueryParam decoded;
    decoded.raw_key = raw(param.key);
    decoded.has_value = param.has_value;
    if (param.has_value) decoded.raw_value = raw(param.value);
    decoded.key = param.key.decode(options);
    decoded.value = param.value.decode(options);
    out.push_back(std::move(decoded));
  }
  return out;
}

std::string_view query_of(std::string_view target) {
  const auto question = target.find('?');
  return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

}  // namespace noteloom

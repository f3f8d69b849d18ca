/*
 * Builds the parts of request URLs that carry data by copying the bytes that may stand as they are
 * and escaping the rest. The encoders share one ASCII test and one escape writer, and differ in
 * which punctuation passes and how a blank is written. None of them recognises an existing escape,
 * so text must go through once: a "%" in the input becomes "%25".
 */
#include "sync/api/url_encoding.h"

namespace noteloom::sync {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alnum(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Each half of the byte picks one hex digit: 0xC3 splits into 12 and 3 and gives "%C3". The
// parameter is unsigned so that both indexes stay within 0 to 15.
void append_escaped(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 0x0F];
}

// application/x-www-form-urlencoded, byte by byte.
void append_form_encoded(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escaped(out, c);
    }
  }
}

}  // namespace

std::string percent_encode_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string encode_vault_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (unsigned char c : path) {
    if (c == '/' || is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += "%20";
    } else {
      append_escaped(out, c);
    }
  }
  return out;
}

std::string append_query(std::string_view url,
                         std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
  // The fragment is cut off first, so a "?" inside it is not mistaken for the start of a query.
  const std::size_t hash = url.find('#');
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : url.substr(hash);
  std::string out(url.substr(0, hash));
  const std::size_t question = out.find('?');
  // True when the first member needs no "&" before it: "/p" and "/p?" both lead to "/p?a=1", while
  // "/p?x=1" leads to "/p?x=1&a=1".
  bool joined = question == std::string::npos || question + 1 == out.size() || out.back() == '&';
  if (question == std::string::npos) out += '?';
  for (const auto& [name, value] : members) {
    if (!joined) out += '&';
    joined = false;
    append_form_encoded(out, name);
    out += '=';
    append_form_encoded(out, value);
  }
  out += fragment;
  return out;
}

bool has_dot_segment(std::string_view path) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment == "." || segment == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace noteloom::sync

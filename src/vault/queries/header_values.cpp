/*
 * Decides the type of a header value from its outer characters first and its content second, so a
 * quoted "true" or "12" stays text. Numbers must pass a strict grammar check before they are
 * converted, and whatever matches no rule is text. Text and list results are views into the
 * caller's value, which has to outlive them. The finer type of a text value is a separate step,
 * made from the text alone.
 */
#include "vault/queries/header_values.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>

#include "lib/json.h"

namespace noteloom::vault {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with at most one decimal point (one digit at least), optional exponent.
bool is_decimal_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (is_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Rejects "." and "-", while "5." and ".5" each have a digit and pass.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exponent_start) return false;
  }
  // Leftover characters fail the whole value: "1.2.3" stops at its second point and is no number.
  return i == s.size();
}

// Parsed in the C locale whatever the process locale says (GTK sets the user's).
std::optional<double> finite_number(std::string_view s) {
  // Without this check strtod_l would also take "inf", "nan" and hexadecimal such as "0x1F".
  if (!is_decimal_number(s)) return std::nullopt;
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod_l needs a terminating null, which a view does not promise.
  const std::string copy(s);
  const double value = ::strtod_l(copy.c_str(), nullptr, c_locale);
  // An overflowing value such as "1e999" converts to infinity and so ends up as text.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

bool is_iso_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

}  // namespace

HeaderValue classify_header_value(std::string_view value) {
  // The size check keeps a lone quote, which is both front and back, from reaching substr with a
  // length of 1 - 2.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return {HeaderValueKind::kText, value.substr(1, value.size() - 2)};
  }
  // No size check is needed here, as one character cannot be both brackets, but front() requires a
  // non-empty value.
  if (value.front() == '[' && value.back() == ']') {
    return {HeaderValueKind::kList, value.substr(1, value.size() - 2)};
  }
  HeaderValue typed;
  if (value == "true" || value == "false") {
    typed.kind = HeaderValueKind::kBoolean;
    typed.boolean = value == "true";
    return typed;
  }
  if (const auto number = finite_number(value)) {
    typed.kind = HeaderValueKind::kNumber;
    typed.number = *number;
    return typed;
  }
  return {HeaderValueKind::kText, value};
}

std::string number_json_text(double number) { return Json(number).dump(); }

const char* text_property_type(std::string_view text) {
  const std::string_view s = trim_unicode_space(text);
  if (is_iso_date(s)) return "date";
  if (s.starts_with("[[") && s.ends_with("]]")) return "link";
  if (s.starts_with("http://") || s.starts_with("https://")) return "url";
  return "text";
}

}  // namespace noteloom::vault

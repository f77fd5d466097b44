/*
 * Converts between a ParamMap and "&"-joined name=value text, as used for request bodies and query
 * strings. Encoding escapes both sides with queryEscape; decoding splits on "&" and the first "=",
 * then undoes "+" and "%XX".
 */
#include "velora/api/form.hpp"

#include <algorithm>

#include "velora/api/query_escape.hpp"

namespace lvc::velora {
namespace {

// Value of one hex digit in either case, or -1 so callers can reject a "%" that is not followed by
// two digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits stays as it is.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::string formEncode(const ParamMap& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += queryEscape(name);
    out += '=';
    out += queryEscape(value);
  }
  return out;
}

ParamMap formDecode(std::string_view text) {
  ParamMap params;
  while (!text.empty()) {
    // The pair runs up to the next "&", or to the end when there is none; the prefix removal also
    // drops that "&". Empty pairs such as the middle of "a=1&&b" are skipped.
    std::string_view pair = text.substr(0, text.find('&'));
    text.remove_prefix(std::min(text.size(), pair.size() + 1));
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // A pair without "=" maps its name to an empty value, so "a=1&&b" gives a="1" and b="".
    params[unescape(pair.substr(0, eq))] = eq == std::string_view::npos ? std::string() : unescape(pair.substr(eq + 1));
  }
  return params;
}

}  // namespace lvc::velora

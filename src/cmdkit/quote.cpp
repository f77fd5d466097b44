/*
 * Renders text as a double-quoted display string, decoding UTF-8 one code point at a time. Quotes
 * and backslashes get a backslash. Code points a reader cannot see are written as escapes. Bytes
 * that do not decode are shown as \xNN. Everything else is copied as its original bytes.
 */
#include <fmt/format.h>

#include "cmdkit/cmdkit.hpp"
#include "cmdkit/text_parts.hpp"

namespace lvc::cmdkit {
namespace {

// Characters a reader cannot see or that change how the text around them shows: controls, separators
// other than the plain space, format characters, private-use characters and non-characters.
bool invisible(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;
  if ((c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x180E) return true;
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return true;
  if ((c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF) return true;
  if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
  // The mask test catches the last two code points of every plane, for example 0xFFFE and 0x1FFFF.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  return (c >= 0xE0000 && c <= 0xE007F) || c >= 0xF0000;
}

void appendEscaped(std::string& out, char32_t c) {
  switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (c < 0x20 || c == 0x7F) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
  } else if (c < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(c));
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    CodePoint cp = decodeUtf8(text, pos);
    if (!cp.valid) {
      // Only the byte at pos is shown; the loop then moves on by cp.size.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
    } else if (cp.value == '"' || cp.value == '\\') {
      // Escaping these keeps the output a single quoted string whose end is unambiguous.
      out += '\\';
      out += static_cast<char>(cp.value);
    } else if (invisible(cp.value)) {
      appendEscaped(out, cp.value);
    } else {
      // Copying the original bytes keeps visible non-ASCII text, such as Chinese, readable instead
      // of escaped.
      out.append(text.substr(pos, cp.size));
    }
    pos += cp.size;
  }
  out += '"';
  return out;
}

}  // namespace lvc::cmdkit

/*
 * Decides which characters to escape and builds the quoted form. quote walks the text one decoded
 * character at a time. It escapes malformed bytes, quote, backslash and invisible characters, and
 * copies every other character's bytes unchanged.
 */
#include <fmt/format.h>

#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace lvc::text {
namespace {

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

// Characters a reader cannot see or that change how the text around them shows: controls, separators
// other than the plain space, format characters, private-use characters and non-characters.
bool isInvisible(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return true;
  if ((c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x180E) return true;
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return true;
  if ((c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF) return true;
  if ((c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
  // The mask catches the last two code points of every plane, for example U+FFFE, U+1FFFF and
  // U+10FFFF.
  if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF)) return true;
  return (c >= 0xE0000 && c <= 0xE007F) || c >= 0xF0000;
}

bool isHiddenControl(char32_t c) {
  return (c >= 0x200B && c <= 0x200D) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xFEFF;
}

bool hasHiddenControl(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = decodeRune(text, pos);
    if (isHiddenControl(r.code)) return true;
    pos += r.size;
  }
  return false;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const Rune r = decodeRune(text, pos);
    if (isMalformed(r)) {
      // Only the byte at pos is shown; the loop then moves on by the decoder's size.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
    } else if (r.code == '"' || r.code == '\\') {
      // a"b becomes "a\"b".
      out += '\\';
      out += static_cast<char>(r.code);
    } else if (isInvisible(r.code)) {
      appendEscaped(out, r.code);
    } else {
      out.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  out += '"';
  return out;
}

}  // namespace lvc::text

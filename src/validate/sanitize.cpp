#include "validate/sanitize.hpp"

#include <re2/re2.h>

#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace lvc::validate {
namespace {

// Control sequences ending in a letter, and operating-system commands ended by the bell character.
// Latin-1 mode matches byte by byte, so malformed UTF-8 inside a sequence cannot hide its end.
const RE2& controlSequencePattern() {
  static const RE2 pattern = [] {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return RE2(R"(\x1b\[[0-9;?>=!]*[a-zA-Z]|\x1b\][^\x07]*\x07)", options);
  }();
  return pattern;
}

bool dropped(char32_t c) {
  if (c < 0x20) return c != '\n' && c != '\t';
  return c == 0x7F || text::isHiddenControl(c);
}

}  // namespace

std::string sanitizeForTerminal(std::string_view text) {
  std::string stripped;
  if (text.find('\x1b') != std::string_view::npos) {
    stripped.assign(text);
    RE2::GlobalReplace(&stripped, controlSequencePattern(), "");
    text = stripped;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    text::Rune r = text::decodeRune(text, i);
    if (!dropped(r.code)) {
      if (text::isMalformed(r)) {
        text::appendUtf8(out, r.code);
      } else {
        out.append(text.substr(i, r.size));
      }
    }
    i += r.size;
  }
  return out;
}

}  // namespace lvc::validate

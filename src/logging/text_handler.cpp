#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <mutex>

#include "logging/logger.hpp"

namespace lvc::logging {
namespace {

struct Rune {
  char32_t code;
  size_t len;  // 0 when the byte at the position does not start valid UTF-8
};

Rune decodeRune(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return {c, 1};
  size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0, 0};
  char32_t code = c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return {0, 0};
    code = (code << 6) | (b(i + k) & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  bool bad = code < kMin[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF);
  return bad ? Rune{0, 0} : Rune{code, len};
}

// Controls, spaces other than U+0020, format characters and private use; unassigned code points pass
// as printable since that needs the full Unicode tables.
bool isPrintable(char32_t r) {
  static constexpr std::pair<char32_t, char32_t> kHidden[] = {
      {0x00, 0x1F},       {0x7F, 0xA0},     {0xAD, 0xAD},     {0x600, 0x605},   {0x61C, 0x61C},
      {0x6DD, 0x6DD},     {0x70F, 0x70F},   {0x180E, 0x180E}, {0x1680, 0x1680}, {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x206F}, {0x3000, 0x3000}, {0xE000, 0xF8FF}, {0xFEFF, 0xFEFF},
      {0xFFF9, 0xFFFB},   {0xFFFE, 0xFFFF}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
      {0xF0000, 0x10FFFF}};
  for (auto [lo, hi] : kHidden) {
    if (r >= lo && r <= hi) return false;
  }
  return true;
}

bool needsQuoting(std::string_view s) {
  if (s.empty()) return true;
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (r.len == 0) return true;
    if (r.code == ' ' || r.code == '=' || r.code == '"' || !isPrintable(r.code)) return true;
    i += r.len;
  }
  return false;
}

void appendEscapedRune(std::string& out, char32_t r) {
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < 0x80) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
  } else if (r < 0x10000) {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
  } else {
    out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
  }
}

// Double-quoted with backslash escapes for quotes, backslashes, controls and invalid bytes.
std::string quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (r.len == 0) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    if (r.code == '"' || r.code == '\\') {
      out += '\\';
      out += static_cast<char>(r.code);
    } else if (isPrintable(r.code)) {
      out.append(s.substr(i, r.len));
    } else {
      appendEscapedRune(out, r.code);
    }
    i += r.len;
  }
  out += '"';
  return out;
}

std::string textValue(std::string_view s) { return needsQuoting(s) ? quote(s) : std::string(s); }

// Shortest round-trip form, switching to an exponent below 1e-4 and from 1e6 on.
std::string formatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(sci.ptr - buf));
  int exponent = 0;
  auto e = text.find('e');
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  if (v != 0 && (exponent < -4 || exponent >= 6)) return std::string(text);
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

std::string attrText(const Attr::Value& value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return textValue(s); }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return formatFloat(d); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
  };
  return std::visit(Visitor{}, value);
}

class TextHandler final : public Handler {
 public:
  TextHandler(io::Writer& w, Level minLevel) : w_(w), min_(minLevel) {}
  bool enabled(Level level) const override { return level >= min_; }

  Status handle(const Record& r) override {
    std::string line = "time=" + formatRFC3339Millis(r.time) + " level=" + levelText(r.level) +
                       " msg=" + textValue(r.message);
    for (const Attr& a : r.attrs) line += " " + textValue(a.key) + "=" + attrText(a.value);
    line += '\n';
    std::lock_guard lock(mu_);
    return w_.write(line);
  }

 private:
  io::Writer& w_;
  Level min_;
  std::mutex mu_;
};

}  // namespace

std::shared_ptr<Handler> newTextHandler(io::Writer& w, Level minLevel) {
  return std::make_shared<TextHandler>(w, minLevel);
}

}  // namespace lvc::logging

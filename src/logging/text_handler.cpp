/*
 * Formats records as key=value lines: the time with milliseconds, the level name, the message,
 * then each attribute. Strings are quoted when they are empty, contain a space, '=' or '"',
 * contain an invisible rune, or are malformed UTF-8. Each line is built outside the lock, so only
 * the write is serialised.
 */
#include <fmt/core.h>

#include <charconv>
#include <cmath>
#include <mutex>

#include "logging/logger.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace lvc::logging {
namespace {

bool needsQuoting(std::string_view s) {
  // An empty value is quoted so that a key is never followed by nothing.
  if (s.empty()) return true;
  for (size_t i = 0; i < s.size();) {
    const text::Rune r = text::decodeRune(s, i);
    if (text::isMalformed(r)) return true;
    if (r.code == ' ' || r.code == '=' || r.code == '"' || text::isInvisible(r.code)) return true;
    i += r.size;
  }
  return false;
}

std::string textValue(std::string_view s) { return needsQuoting(s) ? text::quote(s) : std::string(s); }

// Shortest round-trip form, switching to an exponent below 1e-4 and from 1e6 on.
std::string formatFloat(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(sci.ptr - buf));
  int exponent = 0;
  auto e = text.find('e');
  // Reads the exponent after the 'e', skipping an optional '+'. For example, 1.5e+06 gives 6 and
  // 1e-05 gives -5.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // Zero is excluded from the switch. 1234567.0 prints as 1.234567e+06, 0.001 stays 0.001, and
  // 0.00001 becomes 1e-05.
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
    // Keys go through the same quoting as string values.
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

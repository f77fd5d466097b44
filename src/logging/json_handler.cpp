/*
 * Encodes each log record as one JSON line: time, level and message, then the attributes in their
 * given order. The handler writes that line to its writer under a mutex. Encoding happens before
 * the lock, so only the write itself is serialised. The shared_ptr overload keeps an owned writer
 * alive beside the reference the handler writes through.
 */
#include <cmath>
#include <mutex>

#include "json/writer.hpp"
#include "logging/logger.hpp"

namespace lvc::logging {
namespace {

// Passed to every json::appendQuoted call, so all strings of a record are quoted the same way.
constexpr bool kEscapeHTML = false;

void appendValue(std::string& out, const Attr::Value& value) {
  struct Visitor {
    std::string& out;
    void operator()(const std::string& s) const { json::appendQuoted(out, s, kEscapeHTML); }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    // JSON has no text for NaN and infinities, so they are written as strings.
    void operator()(double d) const {
      if (std::isfinite(d)) {
        out += json::formatDouble(d);
      } else {
        // For example, negative infinity becomes the JSON string "-Inf", the same spelling the
        // text handler uses.
        json::appendQuoted(out, std::isnan(d) ? "NaN" : d > 0 ? "+Inf" : "-Inf", kEscapeHTML);
      }
    }
    void operator()(bool b) const { out += b ? "true" : "false"; }
  };
  std::visit(Visitor{out}, value);
}

void appendMember(std::string& out, std::string_view key) {
  // Each member can start with a comma because encodeRecord always writes "time" first, so no
  // member is ever first.
  out += ',';
  json::appendQuoted(out, key, kEscapeHTML);
  out += ':';
}

// Members are written one by one rather than through a JSON object so that repeated keys and their
// order survive as given.
std::string encodeRecord(const Record& r) {
  std::string out = "{\"time\":";
  json::appendQuoted(out, formatRFC3339Nano(r.time), kEscapeHTML);
  appendMember(out, "level");
  json::appendQuoted(out, levelText(r.level), kEscapeHTML);
  appendMember(out, "msg");
  json::appendQuoted(out, r.message, kEscapeHTML);
  for (const Attr& a : r.attrs) {
    appendMember(out, a.key);
    appendValue(out, a.value);
  }
  out += "}\n";
  return out;
}

class JSONHandler final : public Handler {
 public:
  JSONHandler(io::Writer& w, std::shared_ptr<io::Writer> owned, Level minLevel)
      : w_(w), owned_(std::move(owned)), min_(minLevel) {}
  bool enabled(Level level) const override { return level >= min_; }

  Status handle(const Record& r) override {
    std::string line = encodeRecord(r);
    std::lock_guard lock(mu_);
    return w_.write(line);
  }

 private:
  io::Writer& w_;
  std::shared_ptr<io::Writer> owned_;
  Level min_;
  std::mutex mu_;
};

}  // namespace

std::shared_ptr<Handler> newJSONHandler(io::Writer& w, Level minLevel) {
  return std::make_shared<JSONHandler>(w, nullptr, minLevel);
}

std::shared_ptr<Handler> newJSONHandler(std::shared_ptr<io::Writer> w, Level minLevel) {
  // The reference is taken before w is moved into the handler. w must not be null.
  io::Writer& ref = *w;
  return std::make_shared<JSONHandler>(ref, std::move(w), minLevel);
}

}  // namespace lvc::logging

/*
 * Parses fault descriptions from JSON and keeps the armed faults in a list guarded by a mutex.
 * parse_fault checks a document and builds a Fault from it. Faults::add appends it, take hands out
 * the first match for a request path and counts it down, to_json reports what is still armed, and
 * clear empties the list.
 */
#include "emulator/faults.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

#include "emulator/answer.hpp"

namespace lvc::emulator {

namespace {

// One table maps names both ways, so kind_named and kind_name stay in step; a new FaultKind also
// needs a row here.
constexpr std::array<std::pair<const char*, FaultKind>, 5> kKinds = {{
    {"error_body", FaultKind::ErrorBody},
    {"http500", FaultKind::Http500},
    {"token_invalid_once", FaultKind::TokenInvalidOnce},
    {"delay", FaultKind::Delay},
    {"drop", FaultKind::Drop},
}};

std::optional<FaultKind> kind_named(const std::string& name) {
  for (const auto& [n, k] : kKinds) {
    if (name == n) return k;
  }
  return std::nullopt;
}

const char* kind_name(FaultKind kind) {
  for (const auto& [n, k] : kKinds) {
    if (k == kind) return n;
  }
  return "";
}

std::expected<Fault, std::string> fault_from(const nlohmann::json& doc) {
  Fault f;
  f.path = doc.at("path").get<std::string>();
  const auto kind = kind_named(doc.at("kind").get<std::string>());
  if (!kind) return std::unexpected("unknown fault kind: " + doc.at("kind").get<std::string>());
  f.kind = *kind;
  // count defaults to 1, and a negative count keeps the fault until cleared; 0 is rejected.
  f.remaining = doc.value("count", 1);
  if (f.remaining == 0) return std::unexpected("count must not be 0 (negative means until cleared)");
  f.delay_ms = doc.value("delay_ms", 0);
  // The delay is limited to 600000 ms, ten minutes.
  if (f.delay_ms < 0 || f.delay_ms > 600000) return std::unexpected("delay_ms must be within 0..600000");
  // Only http500 gets the server-side default message; every kind gets kServerError as its default
  // error_code.
  const bool server_side = f.kind == FaultKind::Http500;
  f.error_code = doc.value("error_code", code::kServerError);
  f.error_msg = doc.value("error_msg", server_side ? "internal server error" : "emulated service error");
  if (doc.contains("body")) f.body = doc.at("body").get<std::string>();
  return f;
}

}  // namespace

std::expected<Fault, std::string> parse_fault(const std::string& json_text) {
  // Type errors from at() and get() on missing or non-string fields are caught here along with
  // syntax errors, and come back as "invalid fault" messages.
  try {
    const auto doc = nlohmann::json::parse(json_text);
    if (!doc.is_object()) return std::unexpected("fault must be a JSON object");
    return fault_from(doc);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string("invalid fault: ") + e.what());
  }
}

void Faults::add(Fault fault) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(fault));
}

void Faults::clear() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::optional<Fault> Faults::take(const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // Faults are tried in the order they were armed, and "*" matches any path, so an earlier
    // wildcard hides a later fault for an exact path.
    if (it->path != path && it->path != "*") continue;
    // The copy is taken before the count drops, so the caller gets the fault even on its last use;
    // count 2 gives two hits and then erases the entry, and a negative count never changes.
    Fault hit = *it;
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return hit;
  }
  return std::nullopt;
}

nlohmann::json Faults::to_json() const {
  std::lock_guard lock(mu_);
  auto list = nlohmann::json::array();
  for (const auto& f : faults_) {
    list.push_back({{"path", f.path}, {"kind", kind_name(f.kind)}, {"count", f.remaining}});
  }
  return {{"faults", list}};
}

}  // namespace lvc::emulator

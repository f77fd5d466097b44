/*
 * Turns a JSON fault description into a Fault, keeps the armed faults and decides which request
 * each one hits. parse_fault reads the document, fills defaults that depend on the kind and
 * validates ranges. Faults::add arms the result, and take hands a matching fault to the request,
 * counting it down. fault_answer builds the replacement answer for the kinds that have one. hold
 * and hold_latency do the waiting for delays and for latency, and cut it short once the server is
 * stopping.
 */
#include "emulator/state/faults.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <utility>

#include "emulator/routes/downloads.hpp"

namespace lvc::emulator {

namespace {

// The wire names of the kinds; both lookups below scan this table linearly.
constexpr std::array<std::pair<const char*, FaultKind>, 13> kKinds = {{
    {"error_body", FaultKind::ErrorBody},
    {"http500", FaultKind::Http500},
    {"token_invalid_once", FaultKind::TokenInvalidOnce},
    {"delay", FaultKind::Delay},
    {"drop", FaultKind::Drop},
    {"status", FaultKind::Status},
    {"upload_init_202", FaultKind::UploadInit202},
    {"cut_body", FaultKind::CutBody},
    {"no_length", FaultKind::NoLength},
    {"short_body", FaultKind::ShortBody},
    {"stall_body", FaultKind::StallBody},
    {"cut_request", FaultKind::CutRequest},
    {"reset", FaultKind::Reset},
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
  // An empty name only comes back for a kind absent from the table.
  return "";
}

// The kinds that only make sense in one place name it by default.
std::string default_path(FaultKind kind) {
  if (kind == FaultKind::UploadInit202) return "/upload_init";
  // A download fault armed without a path therefore covers every download.
  if (download_only(kind)) return std::string(kDownloadPrefix) + "*";
  return {};
}

bool path_matches(const std::string& pattern, const std::string& path) {
  if (pattern == "*" || pattern == path) return true;
  return pattern.ends_with("/*") && path.starts_with(pattern.substr(0, pattern.size() - 1));
}

std::expected<void, std::string> check_kind_fields(const Fault& f) {
  // Positive counts are used up one per hit and negative ones never run out, so 0 is refused.
  if (f.remaining == 0) return std::unexpected("count must not be 0 (negative means until cleared)");
  if (f.delay_ms < 0 || f.delay_ms > kMaxDelayMs) return std::unexpected("delay_ms must be within 0..600000");
  if (f.rate < 0 || f.rate > 1) return std::unexpected("rate must be within 0..1");
  if (f.kind == FaultKind::Status && (f.status < 100 || f.status > 599)) {
    return std::unexpected("status must be within 100..599");
  }
  if (f.after_bytes < 0) {
    return std::unexpected("after_bytes must not be negative");
  }
  // This also holds for an explicit path, so a download kind cannot be aimed at another route.
  if (download_only(f.kind) && !f.path.starts_with(kDownloadPrefix)) {
    return std::unexpected("cut_body, no_length, short_body and stall_body apply to download paths only");
  }
  return {};
}

std::expected<Fault, std::string> fault_from(const nlohmann::json& doc) {
  Fault f;
  // A missing kind throws a json exception, as any wrong value type below does, and parse_fault
  // turns it into an error.
  const auto kind = kind_named(doc.at("kind").get<std::string>());
  if (!kind) return std::unexpected("unknown fault kind: " + doc.at("kind").get<std::string>());
  f.kind = *kind;
  const std::string fallback = default_path(f.kind);
  // Kinds without a default path need "path", and at() throws when it is absent.
  f.path = fallback.empty() || doc.contains("path") ? doc.at("path").get<std::string>() : fallback;
  if (doc.contains("rate")) {
    f.rate = doc.at("rate").get<double>();
    // An explicit rate of 0 is refused, because 0 is the value that means every matching request.
    if (f.rate == 0) return std::unexpected("rate must be above 0");
  }
  if (doc.contains("seed")) {
    if (!doc.at("seed").is_number_unsigned()) return std::unexpected("seed must be a whole number from 0");
    f.seed = doc.at("seed").get<uint64_t>();
  }
  // Example: {"kind": "http500", "path": "*", "rate": 0.1} stays armed until cleared, while the
  // same fault without a rate fires once.
  f.remaining = doc.value("count", f.rate > 0 ? -1 : 1);  // a rate is meant to last
  f.delay_ms = doc.value("delay_ms", 0);
  f.status = doc.value("status", 0);
  f.after_bytes = doc.value("after_bytes", int64_t{0});
  // Only server-side faults get the internal-server-error message by default; the error code
  // defaults to the server error code either way.
  const bool server_side = f.kind == FaultKind::Http500 || (f.kind == FaultKind::Status && f.status >= 500);
  f.error_code = doc.value("error_code", code::kServerError);
  f.error_msg = doc.value("error_msg", server_side ? "internal server error" : "emulated service error");
  if (doc.contains("body")) f.body = doc.at("body").get<std::string>();
  if (doc.contains("headers")) f.headers = doc.at("headers").get<std::map<std::string, std::string>>();
  // Validation runs after all defaults are filled in, so the default path of a download kind is
  // checked like a given one.
  if (auto ok = check_kind_fields(f); !ok) return std::unexpected(ok.error());
  return f;
}

}  // namespace

bool download_only(FaultKind kind) {
  return kind == FaultKind::CutBody || kind == FaultKind::NoLength || kind == FaultKind::ShortBody ||
         kind == FaultKind::StallBody;
}

std::expected<Fault, std::string> parse_fault(const std::string& json_text) {
  try {
    const auto doc = nlohmann::json::parse(json_text);
    if (!doc.is_object()) return std::unexpected("fault must be a JSON object");
    return fault_from(doc);
  } catch (const nlohmann::json::exception& e) {
    // Parse errors, missing keys and wrong value types all end here as one message.
    return std::unexpected(std::string("invalid fault: ") + e.what());
  }
}

Answer fault_answer(const Fault& f) {
  switch (f.kind) {
    case FaultKind::TokenInvalidOnce: return error_answer(code::kTokenInvalid, "invalid token");
    case FaultKind::UploadInit202: return {202, "", "text/plain"};
    default: break;
  }
  // error_body answers 200, so its error shows only in the body.
  const int status = f.kind == FaultKind::Http500 ? 500 : f.kind == FaultKind::Status ? f.status : 200;
  // A given body replaces the error JSON as it stands.
  Answer answer = f.body ? Answer{status, *f.body} : error_answer(f.error_code, f.error_msg, status);
  answer.headers = f.headers;
  return answer;
}

namespace {

// Sleeps in short steps, so a stop is noticed soon, and never past the deadline, so a latency of 30 ms is
// 30 ms and not the next multiple of a step.
template <typename Deadline>
void wait_until(const Deadline& deadline, const std::atomic<bool>& stopping) {
  using Clock = std::chrono::steady_clock;
  constexpr Clock::duration kStep = std::chrono::milliseconds(20);
  // The deadline is called again on each pass, so a moving deadline takes effect within one step,
  // and a stop is seen within 20 ms.
  for (auto now = Clock::now(); !stopping && now < deadline(); now = Clock::now()) {
    std::this_thread::sleep_for(std::min(kStep, deadline() - now));
  }
}

}  // namespace

void hold(int delay_ms, const std::atomic<bool>& stopping) {
  // The deadline is fixed once, so the wait lasts the full delay_ms unless the server is stopping.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms);
  wait_until([until] { return until; }, stopping);
}

void hold_latency(const std::atomic<int>& latency_ms, std::chrono::steady_clock::time_point since,
                  const std::atomic<bool>& stopping) {
  // The deadline is recomputed from the current latency on each step, so raising the latency also
  // extends requests already waiting.
  wait_until([&] { return since + std::chrono::milliseconds(latency_ms.load()); }, stopping);
}

std::expected<void, std::string> Faults::add(Fault fault) {
  std::lock_guard lock(mu_);
  double armed_rates = fault.rate;
  // Faults without a rate add 0, so only rate faults count toward the limit.
  for (const auto& f : faults_) armed_rates += f.rate;
  // The small tolerance lets rates such as 0.1, 0.2 and 0.7 be armed together despite rounding in
  // their sum.
  if (armed_rates > 1 + 1e-9) return std::unexpected("the rates of the armed faults would add up to more than 1");
  // The seed re-seeds the single generator that every rate fault shares.
  if (fault.seed) draws_.seed(*fault.seed);
  faults_.push_back(std::move(fault));
  return {};
}

void Faults::seed(uint64_t seed) {
  std::lock_guard lock(mu_);
  draws_.seed(seed);
}

double Faults::draw() {
  // Shifting out 11 of the 64 bits leaves 53; after scaling by 2^-53 the largest result is (2^53 -
  // 1) / 2^53, below 1.
  return static_cast<double>(draws_() >> 11) * 0x1.0p-53;  // the top 53 bits: every double in [0, 1) alike
}

void Faults::clear() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::optional<Fault> Faults::take(const std::string& path) {
  std::lock_guard lock(mu_);
  const bool any_rate = std::ranges::any_of(faults_, [](const Fault& f) { return f.rate > 0; });
  // Every request draws while any rate fault is armed, whatever its path, so which requests are
  // hit depends on the whole request order.
  const double drawn = any_rate ? draw() : 0;
  double slice_start = 0;
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    bool hits = path_matches(it->path, path);
    if (it->rate > 0) {
      // Example: rates 0.2 then 0.3 own [0, 0.2) and [0.2, 0.5), and a draw of 0.35 hits the
      // second if its path matches; the slice start advances even when the path does not match, so
      // the slices never shift.
      hits = hits && drawn >= slice_start && drawn < slice_start + it->rate;
      slice_start += it->rate;
    }
    if (!hits) continue;
    Fault hit = *it;
    // The copy is taken before erase invalidates the iterator; a negative count is never
    // decremented, so such faults stay armed.
    if (it->remaining > 0 && --it->remaining == 0) faults_.erase(it);
    return hit;
  }
  return std::nullopt;
}

nlohmann::json Faults::to_json() const {
  std::lock_guard lock(mu_);
  auto list = nlohmann::json::array();
  for (const auto& f : faults_) {
    // count shows the hits left, and is negative for faults armed until cleared.
    nlohmann::json entry = {{"path", f.path}, {"kind", kind_name(f.kind)}, {"count", f.remaining}};
    if (f.rate > 0) entry["rate"] = f.rate;
    list.push_back(std::move(entry));
  }
  return {{"faults", list}};
}

}  // namespace lvc::emulator

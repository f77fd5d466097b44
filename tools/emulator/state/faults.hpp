#pragma once
// Faults that tests arm for a path: the next matching requests misbehave in a chosen way.
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "emulator/answer.hpp"

namespace lvc::emulator {

enum class FaultKind {
  ErrorBody,
  Http500,
  TokenInvalidOnce,
  Delay,
  Drop,
  Status,         // answers with `status` and `body` (or the error JSON)
  UploadInit202,  // upload_init answers 202 with an empty body
  CutBody,        // a download announces its full length and stops after `after_bytes`
  NoLength,       // a download comes chunked, without Content-Length
  ShortBody,      // a download comes chunked and ends cleanly after `after_bytes`
  StallBody,      // a download announces its full length, sends `after_bytes`, then nothing for `delay_ms`
  CutRequest,     // `after_bytes` of the request body are read, then the connection closes unanswered
  Reset,          // the connection is reset before anything of the answer is sent
};

struct Fault {
  std::string path;  // exact request path, "*" for every service path, or "<prefix>/*" for every path below
  FaultKind kind = FaultKind::ErrorBody;
  int remaining = 1;  // negative: until cleared
  int delay_ms = 0;
  int error_code = 0;
  std::string error_msg;
  std::optional<std::string> body;  // raw body replacing the error JSON (error_body, http500, status)
  int status = 0;                   // status kind
  int64_t after_bytes = 0;          // cut_body, short_body, stall_body, cut_request
  double rate = 0;                  // 0: every matching request; else the share of requests it hits
  std::optional<uint64_t> seed;     // re-seeds the draws of all rate faults when armed
  std::map<std::string, std::string> headers;  // added to the answer of error_body, http500 and status
};

// Reads a fault description: {"path", "kind", "count", "delay_ms", "error_code", "error_msg", "body",
// "status", "after_bytes", "rate", "seed", "headers"}.
std::expected<Fault, std::string> parse_fault(const std::string& json_text);

// The kinds that shape a download's body (cut_body, no_length, short_body, stall_body).
bool download_only(FaultKind kind);

// The answer of a fault that replaces the normal one (not delay, drop or the download kinds).
Answer fault_answer(const Fault& fault);

// Waits `delay_ms` (delay, stall_body), or less when the server is stopping, so a held answer never
// holds up the emulator's shutdown.
void hold(int delay_ms, const std::atomic<bool>& stopping);
// Waits until `latency_ms` has passed since `since`, or the server stops. The latency is read again as it
// waits, so lowering it releases the requests already waiting.
void hold_latency(const std::atomic<int>& latency_ms, std::chrono::steady_clock::time_point since,
                  const std::atomic<bool>& stopping);

inline constexpr int kMaxDelayMs = 600000;

class Faults {
 public:
  // Fails when the rates of the armed rate faults would add up to more than 1.
  std::expected<void, std::string> add(Fault fault);
  void clear();
  // Seeds the draws that decide which requests the rate faults hit.
  void seed(uint64_t seed);
  // The first armed fault that hits the path, counted as used. While a rate fault is armed every request
  // draws one number in [0, 1); each rate fault owns its own slice of that range, in the order armed, so
  // the rates hold independently of each other and the hits follow from the seed and the request order.
  std::optional<Fault> take(const std::string& path);
  nlohmann::json to_json() const;

 private:
  double draw();

  std::vector<Fault> faults_;
  std::mt19937_64 draws_{0};
  mutable std::mutex mu_;
};

}  // namespace lvc::emulator

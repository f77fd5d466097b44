#pragma once
// Faults that tests arm for a path: the next matching requests misbehave in a chosen way.
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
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
};

// Reads a fault description: {"path", "kind", "count", "delay_ms", "error_code", "error_msg", "body",
// "status", "after_bytes"}.
std::expected<Fault, std::string> parse_fault(const std::string& json_text);

// The answer of a fault that replaces the normal one (not delay, drop or the download kinds).
Answer fault_answer(const Fault& fault);

// Waits `delay_ms` (delay, stall_body), or less when the server is stopping, so a held answer never
// holds up the emulator's shutdown.
void hold(int delay_ms, const std::atomic<bool>& stopping);

class Faults {
 public:
  void add(Fault fault);
  void clear();
  // The first armed fault for the path, counted as used.
  std::optional<Fault> take(const std::string& path);
  nlohmann::json to_json() const;

 private:
  std::vector<Fault> faults_;
  mutable std::mutex mu_;
};

}  // namespace lvc::emulator

#pragma once
// Faults that tests arm for a path: the next matching requests misbehave in a chosen way.
#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lvc::emulator {

enum class FaultKind { ErrorBody, Http500, TokenInvalidOnce, Delay, Drop };

struct Fault {
  std::string path;  // exact request path, or "*" for every service path
  FaultKind kind = FaultKind::ErrorBody;
  int remaining = 1;  // negative: until cleared
  int delay_ms = 0;
  int error_code = 0;
  std::string error_msg;
  std::optional<std::string> body;  // raw body replacing the error JSON (error_body, http500)
};

// Reads a fault description: {"path", "kind", "count", "delay_ms", "error_code", "error_msg", "body"}.
std::expected<Fault, std::string> parse_fault(const std::string& json_text);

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

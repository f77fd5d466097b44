/*
 * Answers the emulator's own control requests in the shared State: reading or clearing the request
 * log, and reading, clearing or arming faults. control_answer picks a handler by exact path, and
 * each handler then picks by method, so a wrong path gets 404 and a wrong method 405.
 */
#include "emulator/control_endpoints.hpp"

#include <nlohmann/json.hpp>

#include "emulator/routes.hpp"

namespace lvc::emulator {

namespace {

Answer ok() { return json_answer({{"ok", true}}); }

Answer requests(State& state, std::string_view method) {
  if (method == "GET") return json_answer(state.log.to_json());
  if (method == "DELETE") {
    state.log.clear();
    return ok();
  }
  return error_answer(code::kMethodNotAllowed, "method not allowed", 405);
}

Answer faults(State& state, std::string_view method, const std::string& body) {
  if (method == "GET") return json_answer(state.faults.to_json());
  if (method == "DELETE") {
    state.faults.clear();
    return ok();
  }
  // A body that parse_fault rejects gets a 400 carrying the parser's message, and the fault list
  // stays as it was.
  if (method != "POST") return error_answer(code::kMethodNotAllowed, "method not allowed", 405);
  auto fault = parse_fault(body);
  if (!fault) return error_answer(code::kBadParam, fault.error(), 400);
  state.faults.add(std::move(*fault));
  return ok();
}

}  // namespace

// Compares only the first 12 characters, the length of "/__emulator/"; a shorter path gives a
// shorter substring and never matches.
bool is_control_path(std::string_view path) { return path.substr(0, 12) == "/__emulator/"; }

Answer control_answer(State& state, std::string_view method, std::string_view path, const std::string& body) {
  if (path == "/__emulator/requests") return requests(state, method);
  if (path == "/__emulator/faults") return faults(state, method, body);
  return error_answer(code::kUnknownPath, "unknown path", 404);
}

}  // namespace lvc::emulator

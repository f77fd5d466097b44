/*
 * Routes test-control requests to handlers that read or change the shared State: the request log,
 * the fault list, the added latency and token lifetimes, plus POST-only folder generation.
 * control_answer matches the exact path, and each handler then branches on the HTTP method. GET
 * returns the current JSON view, DELETE empties the collection, and POST parses the body and
 * changes state. A wrong method is answered with 405, a bad body with 400, and an unknown token or
 * path with 404.
 */
#include "emulator/routes/control_endpoints.hpp"

#include <nlohmann/json.hpp>

#include "emulator/routes.hpp"
#include "emulator/routes/generated_folder.hpp"

namespace lvc::emulator {

namespace {

// Shared success body for writes that have nothing else to report.
Answer ok() { return json_answer({{"ok", true}}); }

// GET returns the log as JSON and DELETE empties it; any other method gets 405.
Answer requests(State& state, std::string_view method) {
  if (method == "GET") return json_answer(state.log.to_json());
  if (method == "DELETE") {
    state.log.clear();
    return ok();
  }
  return error_answer(code::kMethodNotAllowed, "method not allowed", 405);
}

// POST is checked in two stages. parse_fault rejects a malformed body, and the fault list may
// still refuse a well-formed fault; both failures give 400 with their own message.
Answer faults(State& state, std::string_view method, const std::string& body) {
  if (method == "GET") return json_answer(state.faults.to_json());
  if (method == "DELETE") {
    state.faults.clear();
    return ok();
  }
  if (method != "POST") return error_answer(code::kMethodNotAllowed, "method not allowed", 405);
  auto fault = parse_fault(body);
  if (!fault) return error_answer(code::kBadParam, fault.error(), 400);
  // A fault that parses can still be refused by the list, so add's error text is passed through to
  // the caller.
  if (auto added = state.faults.add(std::move(*fault)); !added) return error_answer(code::kBadParam, added.error(), 400);
  return ok();
}

// GET reports the current added delay and POST replaces it. The new value must lie between 0 and
// kMaxDelayMs.
Answer latency(State& state, std::string_view method, const std::string& body) {
  if (method == "GET") return json_answer({{"latency_ms", state.latency_ms.load()}});
  if (method != "POST") return error_answer(code::kMethodNotAllowed, "method not allowed", 405);
  // Parsing without exceptions turns invalid JSON into a value that is not an object, so ms stays
  // null and the integer check below answers 400.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  const auto ms = doc.is_object() ? doc.value("latency_ms", nlohmann::json()) : nlohmann::json();
  // The bound is checked on the int64 value before narrowing. {"latency_ms": 250} passes, while
  // 2.5, -1 and "250" are all rejected.
  if (!ms.is_number_integer() || ms.get<int64_t>() < 0 || ms.get<int64_t>() > kMaxDelayMs) {
    return error_answer(code::kBadParam, "latency_ms must be a whole number from 0 to 600000", 400);
  }
  // Narrowing to int happens only after the bound check. The value is stored through the atomic,
  // which is read with load() above.
  state.latency_ms = ms.get<int>();
  return ok();
}

// {"access_token" | "refresh_token": "...", "expires_in": N} or {"revoke": "..."}.
Answer token_change(State& state, const std::string& body) {
  // Three forms are tried in order. access_expires_in sets the access lifetime and returns at
  // once; otherwise revoke is handled; otherwise a named token is expired.
  const auto doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return error_answer(code::kBadParam, "body must be a JSON object", 400);
  // A missing or non-string key reads as an empty string, so an empty result means "not given" in
  // the checks below.
  auto text = [&](const char* key) {
    return doc.contains(key) && doc.at(key).is_string() ? doc.at(key).get<std::string>() : std::string();
  };
  // This form is checked first, so a body that also holds revoke or a token only changes the
  // lifetime.
  if (doc.contains("access_expires_in")) {
    const auto& life = doc.at("access_expires_in");
    // A lifetime must be at least 1 second, whereas expires_in below may be 0.
    if (!life.is_number_integer() || life.get<int64_t>() < 1 || life.get<int64_t>() > kMaxLifetime) {
      return error_answer(code::kBadParam, "access_expires_in must be a whole number of seconds", 400);
    }
    state.tokens.set_access_lifetime(life.get<int64_t>());
    return ok();
  }
  if (doc.contains("revoke")) {
    if (text("revoke").empty()) return error_answer(code::kBadParam, "revoke needs a token", 400);
    return state.tokens.revoke(text("revoke")) ? ok() : error_answer(code::kNotFound, "unknown token", 404);
  }
  // If both access_token and refresh_token are present, access_token wins. A non-string
  // access_token yields an empty token and a 400.
  const bool access = doc.contains("access_token");
  const std::string token = text(access ? "access_token" : "refresh_token");
  // A missing expires_in becomes null and fails the integer check.
  const auto seconds = doc.value("expires_in", nlohmann::json());
  if (token.empty() || !seconds.is_number_integer() || seconds.get<int64_t>() < 0 ||
      seconds.get<int64_t>() > kMaxLifetime) {
    return error_answer(code::kBadParam, "expected access_token or refresh_token with expires_in >= 0, or revoke", 400);
  }
  const TokenKind kind = access ? TokenKind::Access : TokenKind::Refresh;
  // expire returns false for a token it does not know, which is answered with 404.
  return state.tokens.expire(kind, token, seconds.get<int64_t>()) ? ok()
                                                                   : error_answer(code::kNotFound, "unknown token", 404);
}

Answer tokens(State& state, std::string_view method, const std::string& body) {
  if (method == "GET") return json_answer(state.tokens.to_json());
  if (method == "POST") return token_change(state, body);
  return error_answer(code::kMethodNotAllowed, "method not allowed", 405);
}

}  // namespace

// The length 12 is that of "/__emulator/", trailing slash included. A shorter path compares as a
// whole and fails, so "/__emulator" alone is not a control path.
bool is_control_path(std::string_view path) { return path.substr(0, 12) == "/__emulator/"; }

Answer control_answer(State& state, std::string_view method, std::string_view path, const std::string& body) {
  if (path == "/__emulator/requests") return requests(state, method);
  if (path == "/__emulator/faults") return faults(state, method, body);
  if (path == "/__emulator/tokens") return tokens(state, method, body);
  if (path == "/__emulator/latency") return latency(state, method, body);
  // Only POST is routed here, so any other method on this path falls through to the 404 below
  // rather than a 405.
  if (path == "/__emulator/generated" && method == "POST") return generate_folder(state, body);
  return error_answer(code::kUnknownPath, "unknown path", 404);
}

}  // namespace lvc::emulator

/*
 * Renders an error in two forms. printJSON builds {"error": body}. The body always holds the exit
 * code, the message and the category, which is errors::kInternal when the chain has no
 * errors::Error. It holds each further field only when that field is non-empty, true or non-zero.
 * If building or encoding throws, a fixed envelope is written instead. printHumanAt writes "Error:
 * [CATEGORY] message" followed by labelled lines, with more of them at higher verbosity, and
 * sanitizes the text for the terminal.
 */
#include "app/report/error_print.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "errors/error.hpp"
#include "json/writer.hpp"
#include "text/text.hpp"
#include "validate/sanitize.hpp"

namespace lvc::app {

namespace {

void putIfSet(nlohmann::json& obj, const char* key, const std::string& value) {
  // Empty strings are left out, so the envelope holds only fields with content.
  if (!value.empty()) obj[key] = value;
}

nlohmann::json envelopeBody(const Err& err) {
  nlohmann::json body;
  body["code"] = errors::exitCode(err);
  body["message"] = errorText(err);
  const errors::Error* e = findError<errors::Error>(err);
  body["category"] = e != nullptr ? e->category : errors::kInternal;
  // Without a structured error the body ends with code, message and category.
  if (e == nullptr) return body;
  putIfSet(body, "reason", e->reason);
  putIfSet(body, "operation", e->operation);
  putIfSet(body, "server_key", e->serverKey);
  if (e->retryable) body["retryable"] = true;
  putIfSet(body, "hint", e->hint);
  if (!e->actions.empty()) body["actions"] = e->actions;
  putIfSet(body, "snapshot_path", e->snapshot);
  if (e->rpcCode != 0) body["rpc_code"] = e->rpcCode;
  if (!e->rpcData.empty()) {
    // Parsing without exceptions: invalid JSON text yields a discarded value, and rpc_data is then
    // left out instead of failing the whole envelope.
    auto data = nlohmann::json::parse(e->rpcData, nullptr, false);
    if (!data.is_discarded()) body["rpc_data"] = std::move(data);
  }
  // The three diagnostic fields are looked at only when serverDiag reports itself non-empty.
  if (!e->serverDiag.isEmpty()) {
    putIfSet(body, "trace_id", e->serverDiag.TraceID);
    putIfSet(body, "server_error_code", e->serverDiag.ServerErrorCode);
    putIfSet(body, "technical_detail", e->serverDiag.TechnicalDetail);
  }
  if (e->causeErr) body["cause"] = e->causeErr->text();
  return body;
}

std::string upper(std::string s) {
  // The unsigned char parameter keeps std::toupper defined for every byte; "validation" becomes
  // "VALIDATION".
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::vector<std::string> humanLines(const errors::Error& e, int verbosity) {
  // The category "auth" with the message "token expired" gives "Error: [AUTH] token expired".
  std::vector<std::string> lines{"Error: [" + upper(e.category) + "] " + e.message};
  auto add = [&lines](const char* label, const std::string& value) {
    if (!value.empty()) lines.push_back(label + value);
  };
  add("Hint: ", e.hint);
  for (const auto& action : e.actions) {
    // Blank actions are skipped instead of printing a bare "Action: ".
    if (!text::isBlank(action)) lines.push_back("Action: " + action);
  }
  if (e.retryable) lines.emplace_back("Retryable: true");
  add("Trace ID: ", e.serverDiag.TraceID);
  add("Server Code: ", e.serverDiag.ServerErrorCode);
  // Level 0 shows hint, actions, retryable, trace ID and server code. Level 1 adds detail, reason,
  // server, snapshot and cause. Level 2 also adds operation and the RPC code and data.
  if (verbosity >= 1) {
    add("Detail: ", e.serverDiag.TechnicalDetail);
    add("Reason: ", e.reason);
    add("Server: ", e.serverKey);
    add("Snapshot: ", e.snapshot);
    if (e.causeErr) lines.push_back("Cause: " + e.causeErr->text());
  }
  if (verbosity >= 2) {
    add("Operation: ", e.operation);
    if (e.rpcCode != 0) lines.push_back("RPC Code: " + std::to_string(e.rpcCode));
    // Here the RPC data is printed as its raw text, whereas the JSON envelope parses it.
    add("RPC Data: ", e.rpcData);
  }
  return lines;
}

}  // namespace

Status printJSON(io::Writer& w, const Err& err) {
  std::string text;
  try {
    nlohmann::json envelope;
    envelope["error"] = envelopeBody(err);
    text = json::encode(envelope, {.indent = 2, .escapeHTML = false, .trailingNewline = true});
  } catch (const std::exception&) {
    // The fallback always carries code 5 and category internal, whatever the original error was.
    text = "{\"error\":{\"code\":5,\"category\":\"internal\",\"message\":\"failed to encode error output\"}}\n";
  }
  return w.write(text);
}

// Messages carry what servers and files said (an error page, a path): control sequences in them must
// not reach the terminal.
Status printHumanAt(io::Writer& w, const Err& err, int verbosity) {
  // A null error prints nothing and succeeds.
  if (!err) return nullptr;
  const errors::Error* e = findError<errors::Error>(err);
  // An error with no structured part prints as a single "Error: <text>" line.
  if (e == nullptr) return w.write(validate::sanitizeForTerminal("Error: " + err->text() + "\n"));
  std::string text;
  for (const auto& line : humanLines(*e, verbosity)) {
    text += line;
    text += '\n';
  }
  // The whole block is sanitized at once, after the lines are joined.
  return w.write(validate::sanitizeForTerminal(text));
}

}  // namespace lvc::app

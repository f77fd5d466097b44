#include "app/diagnostics/recovery_capture.hpp"

#include <algorithm>
#include <memory>

#include "app/run/command_line.hpp"
#include "app/settings/config_dir.hpp"
#include "errors/error.hpp"
#include "recovery/capture.hpp"
#include "text/text.hpp"

namespace lvc::app {
namespace {

namespace rc = lvc::recovery;

// Groups whose failures are not the service's: local settings, maintenance and the recovery commands
// themselves (a failing "recovery plan --last" must not replace the snapshot it reads).
constexpr std::string_view kUncapturedGroups[] = {
    "recovery", "upgrade", "doctor", "cache", "config", "completion", "version", "help", "__complete"};

// Commands that only read from the service; any other command counts as a write, so nothing is
// retried on a guess.
constexpr std::string_view kReadCommands[] = {
    "ls",          "list",         "info",       "get",         "search",       "exist",        "history",
    "recycle",     "updates",      "attr",       "open-url",    "cedit-url",    "preview-url",  "queue",
    "status",      "members",      "groups",     "log",         "logs",         "servers",      "download",
    "detail",      "url",          "devices",    "ent-info",    "image-search", "get-comment",  "get-lifecycle",
    "get-remind",  "get-reminds",  "get-member", "get-group",   "search-group", "root-group",   "info-by-member"};

// The service's code of an expired or unknown access token.
constexpr std::string_view kTokenInvalidCode = "40102";
constexpr std::string_view kServiceCodeReason = "error_code=";

std::vector<std::string> commandWords(const cli::Command& cmd) {
  std::vector<std::string> words;
  for (const cli::Command* c = &cmd; c != nullptr && c->hasParent(); c = c->parent()) words.push_back(c->name());
  std::reverse(words.begin(), words.end());
  return words;
}

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

std::string operationKind(const cli::Command& cmd) {
  return listed(kReadCommands, cmd.name()) ? rc::kOperationRead : rc::kOperationWrite;
}

nlohmann::json flagValue(const cli::Flag& flag) {
  switch (flag.kind()) {
    case cli::FlagKind::Bool: return flag.boolValue();
    case cli::FlagKind::Int: return flag.intValue();
    case cli::FlagKind::Int64: return flag.int64Value();
    case cli::FlagKind::StringList: return flag.listValue();
    default: return flag.stringValue();
  }
}

// Every flag given on the command line by name, and the positional arguments under "args".
nlohmann::json argsSummary(const cli::Command& cmd, const cli::Args& positional) {
  nlohmann::json summary = nlohmann::json::object();
  for (const cli::Flag* flag : cmd.completeFlags()) {
    if (!flag->changed()) continue;
    summary[flag->name()] = isSecretFlag(*flag) ? nlohmann::json("***") : flagValue(*flag);
  }
  if (!positional.empty()) summary["args"] = positional;
  return summary;
}

// Single-quoted for a POSIX shell unless the word is made only of characters a shell leaves alone.
std::string shellWord(const std::string& word) {
  static constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string serviceCode(const errors::Error& e) {
  return e.reason.starts_with(kServiceCodeReason) ? e.reason.substr(kServiceCodeReason.size()) : std::string();
}

// The planner's code for an expired login; other service codes as VELORA_<code>; else the reason.
std::string cliErrorCode(const errors::Error& e) {
  std::string code = serviceCode(e);
  if (code == kTokenInvalidCode) return "AUTH_TOKEN_EXPIRED";
  if (!code.empty()) return "VELORA_" + code;
  std::string reason = e.reason;
  std::transform(reason.begin(), reason.end(), reason.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return reason;
}

// "http" when the failure came back from an exchange with the service: its own error answer, or a
// transport failure (which the client marks retryable).
std::string callStage(const errors::Error& e) {
  bool transport = e.category == errors::kAPI && e.retryable;
  return !serviceCode(e).empty() || transport ? "http" : "";
}

void recordFailure(cli::Command& cmd, const cli::Args& positional, const std::vector<std::string>& args,
                   const Err& err) {
  // A capture that fails changes nothing about the run: the slot stays empty and no id is printed.
  (void)rc::recordCapture(rc::Store(defaultConfigDir()), captureContext(cmd, positional, err),
                          captureReplay(cmd, args));
}

void wrapRuns(cli::Command& cmd, const std::shared_ptr<const std::vector<std::string>>& args) {
  if (cmd.run) {
    cmd.run = [inner = std::move(cmd.run), args](cli::Command& self, const cli::Args& positional) -> Status {
      Status status = inner(self, positional);
      if (status && shouldCapture(self, status)) recordFailure(self, positional, *args, status);
      return status;
    };
  }
  for (auto* child : cmd.commands()) wrapRuns(*child, args);
}

}  // namespace

void captureRunFailures(cli::Command& root, const std::vector<std::string>& args) {
  wrapRuns(root, std::make_shared<const std::vector<std::string>>(args));
}

bool shouldCapture(const cli::Command& cmd, const Err& err) {
  auto words = commandWords(cmd);
  if (words.empty() || listed(kUncapturedGroups, words.front())) return false;
  const auto* e = findError<errors::Error>(err);
  return e != nullptr && (e->category == errors::kAPI || e->category == errors::kAuth);
}

rc::RecoveryContext captureContext(const cli::Command& cmd, const cli::Args& positional, const Err& err) {
  rc::RecoveryContext context{.commandPath = commandWords(cmd),
                              .operationKind = operationKind(cmd),
                              .rawError = errorText(err),
                              .argsSummary = argsSummary(cmd, positional)};
  if (const auto* e = findError<errors::Error>(err)) {
    context.cliErrorCode = cliErrorCode(*e);
    context.callStage = callStage(*e);
  }
  context.fingerprint = rc::failureFingerprint(context);
  return context;
}

rc::Replay captureReplay(cli::Command& cmd, const std::vector<std::string>& args) {
  cli::Command& root = cmd.root();
  std::vector<std::string> argv{root.name()};
  for (auto& word : maskedArguments(root, args)) argv.push_back(std::move(word));
  std::string line;
  for (const auto& word : argv) line += (line.empty() ? "" : " ") + shellWord(word);
  return {.operationKind = operationKind(cmd), .redactedArgv = argv, .redactedCommand = line};
}

}  // namespace lvc::app

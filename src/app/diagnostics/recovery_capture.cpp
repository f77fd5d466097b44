#include "app/diagnostics/recovery_capture.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "app/run/command_line.hpp"
#include "app/settings/config_dir.hpp"
#include "errors/error.hpp"
#include "recovery/capture.hpp"
#include "recovery/planner.hpp"
#include "velora/api/auth_client.hpp"
#include "velora/transport/last_answer.hpp"
#include "velora/transport/retry.hpp"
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

constexpr std::string_view kServiceCodeReason = "error_code=";

// The service's codes in the planner's words. A code not listed keeps the form VELORA_<code>.
constexpr std::pair<std::string_view, std::string_view> kServiceCodes[] = {
    {"40001", "INPUT_MISSING_PARAM"},     // a parameter missing or malformed
    {"40101", "AUTH_PERMISSION_DENIED"},  // the signature was refused: a wrong client secret
    {"40102", "AUTH_TOKEN_EXPIRED"},      // the access token expired or is unknown
    {"40103", "AUTH_PERMISSION_DENIED"},  // an unknown client id
    {"40104", "INPUT_MISSING_PARAM"},     // dateline missing
    {"40105", "AUTH_PERMISSION_DENIED"},  // a wrong user name or password
    {"40106", "AUTH_PERMISSION_DENIED"},  // the refresh token was refused
    {"40400", "RESOURCE_NOT_FOUND"},      // a file, folder, library or link that is not there
};
constexpr long kTooManyRequests = 429;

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

// The code of the service's error answer anywhere in the chain: a command may wrap it in an error of
// its own, or give it another category.
std::string serviceCode(const Err& err) {
  for (const ErrorNode* n = err.get(); n != nullptr; n = n->cause().get()) {
    const auto* e = dynamic_cast<const errors::Error*>(n);
    if (e != nullptr && e->reason.starts_with(kServiceCodeReason)) return e->reason.substr(kServiceCodeReason.size());
  }
  return "";
}

// The last answer this thread heard, when the failure is that answer's: it carries the service's error
// code, or it is an HTTP failure itself.
std::optional<velora::LastAnswer> failingAnswer(const Err& err) {
  auto answer = velora::lastAnswer();
  if (!answer || answer->status == 0) return std::nullopt;
  if (answer->status >= 400 || !serviceCode(err).empty()) return answer;
  return std::nullopt;
}

// The token endpoint refused the login or the refresh of one: nothing but new credentials helps,
// whatever code the command then failed with (a refused refresh ends in the request's 40102).
bool credentialsRefused(const std::optional<velora::LastAnswer>& answer) {
  return answer && answer->path.ends_with(velora::kTokenEndpoint) && answer->status >= 400 && answer->status < 500 &&
         answer->status != kTooManyRequests;
}

bool passingTransportFailure(const Err& err) { return findError<velora::TransientFailure>(err) != nullptr; }

std::string upperCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return text;
}

// The failure in the planner's vocabulary, so that its rules recognise what they describe; a request
// that got no complete answer for a passing reason (time-out, stall, refused, reset or cut connection)
// is the network class, whose one code is NETWORK_TIMEOUT.
std::string cliErrorCode(const Err& err, const std::optional<velora::LastAnswer>& answer) {
  if (credentialsRefused(answer)) return "AUTH_PERMISSION_DENIED";
  if (answer && answer->status == kTooManyRequests) return "NETWORK_RATE_LIMITED";
  if (std::string code = serviceCode(err); !code.empty()) {
    for (const auto& [service, planner] : kServiceCodes) {
      if (service == code) return std::string(planner);
    }
    // 403xx is the service's family of refusals, as 40300 "permission denied".
    if (code.size() == 5 && code.starts_with("403")) return "AUTH_PERMISSION_DENIED";
    return "VELORA_" + code;
  }
  if (passingTransportFailure(err)) return "NETWORK_TIMEOUT";
  const auto* e = findError<errors::Error>(err);
  return e != nullptr ? upperCase(e->reason) : "";
}

// "http" when the failure came back from an exchange with the service: an answer, or a transport
// failure (which the client marks retryable).
std::string callStage(const Err& err, const std::optional<velora::LastAnswer>& answer) {
  const auto* e = findError<errors::Error>(err);
  bool transport = passingTransportFailure(err) || (e != nullptr && e->category == errors::kAPI && e->retryable);
  return answer || !serviceCode(err).empty() || transport ? "http" : "";
}

// The same error, its retry mark set to the plan's verdict. The outermost Error record is what the
// envelope prints; an error without one becomes an internal Error of the same text, so the mark can show.
Err withRetryMark(const Err& err, bool retry) {
  if (const auto* e = dynamic_cast<const errors::Error*>(err.get())) {
    if (e->retryable == retry) return err;
    auto marked = std::make_shared<errors::Error>(*e);
    marked->retryable = retry;
    return marked;
  }
  if (!retry || findError<errors::Error>(err) != nullptr || err->ownExitCode() || err->rawStderr()) return err;
  auto marked = std::make_shared<errors::Error>();
  marked->category = errors::kInternal;
  marked->message = err->text();
  marked->retryable = true;
  marked->causeErr = err->cause();
  return marked;
}

// Where a built-in rule decides, the envelope's retry mark follows the plan's should_retry: the rule
// weighs what the mark cannot (a write that failed in transit may have been applied). An unknown
// failure's plan gives no verdict (neither retry nor stop), so the error keeps its own mark.
Err alignRetryMark(const Err& err, const rc::RecoveryContext& context) {
  rc::RecoveryPlan plan = rc::Planner().planWithOptions("", false, context);
  if (plan.category == rc::kCategoryUnknown) return err;
  return withRetryMark(err, plan.shouldRetry);
}

Err recordFailure(cli::Command& cmd, const cli::Args& positional, const std::vector<std::string>& args,
                  const Err& err) {
  if (!shouldCapture(cmd, err)) return err;
  auto context = captureContext(cmd, positional, err);
  // A capture that fails changes nothing about the run: the slot stays empty and no id is printed.
  (void)rc::recordCapture(rc::Store(defaultConfigDir()), context, captureReplay(cmd, args));
  return alignRetryMark(err, context);
}

void wrapRuns(cli::Command& cmd, const std::shared_ptr<const std::vector<std::string>>& args) {
  if (cmd.run) {
    cmd.run = [inner = std::move(cmd.run), args](cli::Command& self, const cli::Args& positional) -> Status {
      Status status = inner(self, positional);
      return status ? recordFailure(self, positional, *args, status) : status;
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
  if (!serviceCode(err).empty() || failingAnswer(err)) return true;
  const auto* e = findError<errors::Error>(err);
  return e != nullptr && (e->category == errors::kAPI || e->category == errors::kAuth);
}

rc::RecoveryContext captureContext(const cli::Command& cmd, const cli::Args& positional, const Err& err) {
  auto answer = failingAnswer(err);
  rc::RecoveryContext context{.commandPath = commandWords(cmd),
                              .operationKind = operationKind(cmd),
                              .cliErrorCode = cliErrorCode(err, answer),
                              .rawError = errorText(err),
                              .callStage = callStage(err, answer),
                              .argsSummary = argsSummary(cmd, positional)};
  if (answer) {
    context.httpStatus = answer->status;
    context.retryAfter = answer->retryAfter;
    context.traceId = answer->traceId;
    context.requestId = answer->requestId;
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

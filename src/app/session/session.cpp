/*
 * Builds the session settings from flags and environment, and implements Session: its request
 * gate, the HTTP options all clients share, and the user, enterprise and library clients made on
 * demand. Each client getter locks clientsMu_ and returns the cached client if there is one.
 * Otherwise it makes the client with httpOptions() and caches it, so retries and the dry-run
 * reading rule must be set before the first getter runs. The connection pool is made on the first
 * httpOptions call and shared by all clients.
 */
#include "app/session/session.hpp"

#include <algorithm>
#include <charconv>

#include "app/session/library_binding.hpp"
#include "app/settings/config_dir.hpp"
#include "auth/login_host.hpp"
#include "auth/user_credentials.hpp"
#include "errors/error.hpp"
#include "platform/platform.hpp"
#include "velora/api/signing.hpp"

namespace lvc::app {
namespace {

// How long a transfer may move no byte before it fails: LVC_STALL_TIMEOUT in whole seconds above 0;
// anything else keeps the default.
constexpr const char* kStallTimeoutVariable = "LVC_STALL_TIMEOUT";

std::chrono::seconds stallLimit(std::chrono::seconds fallback) {
  const std::string text = platform::getEnvOr(kStallTimeoutVariable, "");
  long long seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // For example, "90" gives 90 seconds. "90s" (parsing stops at the s), an empty value, "0" or
  // "-5" keep the fallback.
  if (ec != std::errc() || end != text.data() + text.size() || seconds <= 0) return fallback;
  return std::chrono::seconds(seconds);
}

std::string envText(const char* name) { return platform::getEnvOr(name, ""); }

std::string firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

}  // namespace

SessionSettings settingsFromEnvironment(const GlobalFlags& flags) {
  SessionSettings s;
  s.flags = flags;
  s.apiHost = velora::apiHostFrom(envText("VELORA_API_HOST"));
  s.configDir = defaultConfigDir();
  // The --bearer-token flag wins over VELORA_BEARER_TOKEN.
  s.bearerToken = firstNonEmpty(flags.Token, envText("VELORA_BEARER_TOKEN"));
  s.entFromEnv = {envText("VELORA_CLIENT_ID"), envText("VELORA_CLIENT_SECRET")};
  s.libraryFromEnv = {envText("VELORA_ORG_CLIENT_ID"), envText("VELORA_ORG_CLIENT_SECRET")};
  s.userClientFromEnv = {envText("VELORA_USER_CLIENT_ID"), envText("VELORA_USER_CLIENT_SECRET")};
  // The default of 120 seconds in SessionSettings is the fallback.
  s.stallTimeout = stallLimit(s.stallTimeout);
  s.terminal = terminal::current();
  return s;
}

Session::Session(SessionSettings settings, std::function<bool()> cancelled, io::Writer& out, io::Writer& err)
    : settings_(std::move(settings)),
      cancelled_(std::move(cancelled)),
      directOut_(out),
      err_(err) {
  printer_.out = &out;
  // An empty format becomes json here; decidePrinting may still replace it. out() follows
  // printer_.out, so the output sink can redirect results while directOut_ keeps standard output.
  printer_.format = settings_.flags.Format.empty() ? "json" : settings_.flags.Format;
  printer_.fields = settings_.flags.Fields;
  printer_.jq = settings_.flags.JQ;
  printer_.cancelled = cancelled_;
}

velora::RequestGate Session::gate() const {
  // Dry run is checked before mock: a dry run that does not read describes its requests, and a
  // reading dry run under --mock is refused. Clients capture the gate when they are made, so
  // readInDryRun has no effect on a client that already exists.
  if (settings_.flags.DryRun && !readsInDryRun_) return velora::RequestGate::Describe;
  if (settings_.flags.Mock) return velora::RequestGate::Refuse;
  return velora::RequestGate::Send;
}

velora::HttpOptions Session::httpOptions() const {
  velora::HttpOptions options;
  options.stallTimeout = settings_.stallTimeout;
  options.cancelled = cancelled_;
  options.gate = gate();
  // call_once makes the pool exactly once even when several threads ask at the same moment.
  std::call_once(poolOnce_, [this] { pool_ = std::make_shared<velora::ConnectionPool>(); });
  options.pool = pool_;
  options.retry = retry_;
  // Only a given, positive --timeout applies. For example, --timeout 10 sets a total of 10 s and
  // caps the connect limit at 10 s, while --timeout 0 changes nothing.
  if (settings_.flags.TimeoutGiven && settings_.flags.Timeout > 0) {
    const std::chrono::seconds limit(settings_.flags.Timeout);
    options.totalTimeout = limit;
    options.connectTimeout = std::min(options.connectTimeout, limit);
  }
  return options;
}

velora::HttpOptions Session::transferOptions() const {
  velora::HttpOptions options = httpOptions();
  // Zero clears the total limit that --timeout may have set; a connect limit lowered by --timeout
  // still applies.
  options.totalTimeout = std::chrono::seconds(0);
  return options;
}

EntCredentials Session::entCredentials() const {
  return {firstNonEmpty(entGiven_.ClientID, settings_.entFromEnv.ClientID),
          firstNonEmpty(entGiven_.ClientSecret, settings_.entFromEnv.ClientSecret)};
}

auth::LoginScope Session::loginScope() const { return {settings_.configDir, settings_.apiHost, httpOptions()}; }

void Session::useUserClient(velora::UserClient client) {
  std::lock_guard lock(clientsMu_);
  user_ = std::move(client);
}

Result<velora::UserClient> Session::userClient() {
  std::lock_guard lock(clientsMu_);
  // The order is a handed-in client, then the bearer token, then the stored login. An empty token
  // means no login.
  if (user_) return *user_;
  if (!settings_.bearerToken.empty()) {
    user_ = velora::newBearerTokenUserClient(settings_.bearerToken, settings_.apiHost, httpOptions());
    return *user_;
  }
  const auth::LoginScope scope = loginScope();
  auto token = auth::ensureAccessToken(scope);
  if (!token) return fail(token.error());
  if (token->empty()) return fail(errors::newAuth("请先登录，运行 'lvc auth login'"));
  user_ = velora::newUserClient(*token, scope.apiHost, scope.http,
                                [scope](const std::string& rejected) { return auth::refreshAccessToken(scope, rejected); });
  return *user_;
}

namespace {

// The environment variable's value, else the field of the user client credentials stored for the service.
Result<std::string> userClientValue(const std::string& fromEnv, const auth::LoginScope& scope,
                                    std::string auth::UserCredentials::*field, const char* missingMessage) {
  // The environment value wins. A not-logged-in error is passed on as it is. Other load errors,
  // and a stored field that is empty, give missingMessage.
  if (!fromEnv.empty()) return fromEnv;
  auto creds = auth::loadUserCredentialsFor(scope.configDir, scope.apiHost);
  if (!creds && auth::isNotLoggedInFor(creds.error())) return fail(creds.error());
  if (creds && !((*creds).*field).empty()) return (*creds).*field;
  return fail(errors::newAuth(missingMessage));
}

}  // namespace

Result<std::string> Session::userSecret() const {
  return userClientValue(settings_.userClientFromEnv.ClientSecret, loginScope(), &auth::UserCredentials::ClientSecret,
                         "请设置环境变量 VELORA_USER_CLIENT_SECRET 或先登录");
}

Result<std::string> Session::userClientID() const {
  return userClientValue(settings_.userClientFromEnv.ClientID, loginScope(), &auth::UserCredentials::ClientID,
                         "请设置环境变量 VELORA_USER_CLIENT_ID 或先登录");
}

velora::Client Session::entClient() {
  std::lock_guard lock(clientsMu_);
  // Made even when the credentials are empty; this getter has no failure path.
  if (!ent_) {
    const EntCredentials ent = entCredentials();
    ent_ = velora::newClient(ent.ClientID, ent.ClientSecret, settings_.apiHost, httpOptions());
  }
  return *ent_;
}

Result<velora::OrgClient> Session::orgClient() {
  std::lock_guard lock(clientsMu_);
  if (org_) return *org_;
  const BindingScope scope{settings_.configDir, settings_.apiHost, httpOptions()};
  // The library choice must be set before the first call. A failure is not cached, so a later call
  // tries again.
  auto entry = libraryCredentials(scope, library_, settings_.libraryFromEnv, entCredentials());
  if (!entry) return fail(entry.error());
  org_ = velora::newOrgClient(entry->OrgClientID, entry->OrgClientSecret, settings_.apiHost, httpOptions());
  return *org_;
}

}  // namespace lvc::app

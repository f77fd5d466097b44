/*
 * Builds the auth group: login, refresh, status and logout. Login reads the password and gets a
 * user client pair, from the environment or by exchanging the enterprise credentials. It then asks
 * for a token, saves the token and the user credentials under the session's login scope, and
 * deletes the older encrypted store. Refresh and status read those stored values back for the
 * service the session addresses, and logout removes them from each place they may be kept. Token
 * responses are printed with both tokens hidden.
 */
#include <filesystem>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/report/output_entry.hpp"
#include "app/run/root_command.hpp"
#include "app/settings/config_dir.hpp"
#include "auth/org_bind_cache.hpp"
#include "auth/token_refresh.hpp"
#include "auth/token_store.hpp"
#include "auth/user_credentials.hpp"
#include "auth/velora_token.hpp"
#include "device/device.hpp"
#include "errors/canceled.hpp"
#include "errors/error.hpp"
#include "keychain/keychain.hpp"
#include "logging/logger.hpp"
#include "platform/platform.hpp"
#include "security/secure_data.hpp"
#include "terminal/terminal.hpp"
#include "velora/api/auth_client.hpp"
#include "velora/api/enterprise_operations.hpp"
#include "velora/api/personal_operations.hpp"
#include "velora/api/signing.hpp"
#include "velora/transport/request_gate.hpp"

namespace lvc::app {
namespace {

// Both tokens are replaced by this text before a token response is printed, so neither reaches the
// output.
constexpr const char* kRedactedToken = "***REDACTED***";

// An unset variable reads as empty, so every caller treats unset and empty alike.
std::string envText(const char* name) { return platform::getEnvOr(name, ""); }

struct LoginOptions {
  std::string username, password, clientId, clientSecret;
  bool passwordStdin = false;
  // Kept so readPassword can ask whether --password was given at all, since an empty value alone
  // can't tell that.
  const cli::Flag* passwordFlag = nullptr;
};

struct RefreshOptions {
  std::string refreshToken;
};

struct StatusOptions {
  std::string token;
};

// The flag's value when not empty, else the environment variable's.
std::string flagOrEnv(const std::string& value, const char* envName) { return value.empty() ? envText(envName) : value; }

Status printTokenResponse(Session& s, const velora::TokenResponse& response) {
  auto record = velora::tokenResponseRecord(response);
  record["access_token"] = kRedactedToken;
  record["refresh_token"] = kRedactedToken;
  return s.print(record);
}

// The password from --password, or the first line of standard input for --password-stdin, which
// keeps it out of the process list; at a terminal without either, asked for without echo.
std::string readPassword(const Session& s, const LoginOptions& o) {
  // --password given without --password-stdin is used as is, even when empty; runLogin then
  // rejects the empty case.
  if (!o.passwordStdin && o.passwordFlag->changed()) return o.password;
  // With neither flag the password is asked at the terminal without echo; a prompt that yields
  // nothing gives empty text.
  if (!o.passwordStdin) return terminal::ask("密码: ", true, s.cancelProbe()).value_or("");
  // All of standard input is read and then cut at the first CR or LF, so "secret\r\nmore" gives
  // "secret".
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  if (auto end = text.find_first_of("\r\n"); end != std::string::npos) text.resize(end);
  return text;
}

// The user client that signs token requests: the environment's pair, else the one the enterprise
// credentials hand out.
Result<auth::UserCredentials> loginCredentials(Session& s, const LoginOptions& o) {
  // Both variables have to be set; one without the other is ignored and the enterprise exchange
  // runs instead.
  std::string id = envText("VELORA_USER_CLIENT_ID");
  std::string secret = envText("VELORA_USER_CLIENT_SECRET");
  if (!id.empty() && !secret.empty()) {
    logging::info("using VELORA_USER_CLIENT_ID for login");
    return auth::UserCredentials{id, secret};
  }
  // Each enterprise value is the flag when given, else its variable, so --client-id overrides
  // VELORA_CLIENT_ID.
  auto client = velora::newClient(flagOrEnv(o.clientId, "VELORA_CLIENT_ID"),
                                  flagOrEnv(o.clientSecret, "VELORA_CLIENT_SECRET"), s.apiHost(), s.httpOptions());
  auto oauth = velora::getClientOAuth(client);
  if (!oauth) {
    logging::error("velora get client oauth failed", {{"error", errorText(oauth.error())}});
    return fail(
        errors::newAuth("获取用户授权失败: " + errorText(oauth.error()), {errors::withCause(oauth.error())}));
  }
  // A reply lacking client_id or client_secret gives empty values here, not an error.
  auth::UserCredentials creds{oauth->value("client_id", std::string()), oauth->value("client_secret", std::string())};
  logging::info("velora get client oauth success", {{"user_client_id", creds.ClientID}});
  return creds;
}

Status runLogin(Session& s, const LoginOptions& o) {
  const std::string& username = o.username;
  const std::string password = readPassword(s, o);
  // A prompt the user interrupts ends as a cancellation rather than as an empty-password error.
  if (s.cancelled()) return canceledError();
  if (username.empty() || password.empty()) return errors::newValidation("用户名和密码不能为空");
  auto creds = loginCredentials(s, o);
  if (!creds) return creds.error();

  auto client = velora::newAuthClient(creds->ClientID, creds->ClientSecret, s.apiHost(), s.httpOptions());
  logging::info("velora auth login request",
                {{"username", username}, {"client_id", creds->ClientID}, {"grant_type", std::string("password")}});
  // The password grant is signed with the user client, and device::params adds request values
  // built from its client id.
  auto answer = velora::loginByPassword(client, username, password, device::params(creds->ClientID));
  if (!answer) {
    logging::error("velora auth login failed", {{"error", errorText(answer.error())}});
    return errors::newAuth("登录失败: " + errorText(answer.error()), {errors::withCause(answer.error())});
  }
  logging::info("velora auth login success", {{"expires_in", answer->ExpiresIn}});

  // Token and credentials are saved under the same config dir and API host, so a later status or
  // refresh for that host finds both.
  const auth::LoginScope scope = s.loginScope();
  if (Err e = auth::saveVeloraToken(scope.configDir, answer->AccessToken, answer->RefreshToken, answer->ExpiresIn,
                                    scope.apiHost)) {
    return wrapError("保存 token 失败", e);
  }
  // The token is already saved at this point; if this save fails, the token stays on disk without
  // its credentials.
  if (Err e = auth::saveVeloraUserCredentials(scope.configDir, creds->ClientID, creds->ClientSecret, scope.apiHost)) {
    return wrapError("保存用户凭证失败", e);
  }
  // The older encrypted store is superseded now; left in place, a damaged one would fail every later run.
  (void)security::deleteSecureData(scope.configDir);
  return printTokenResponse(s, *answer);
}

Status runRefresh(Session& s, const RefreshOptions& o) {
  // The flag's help says an empty value means the stored refresh token; it is passed on as given,
  // with the scope that locates the store.
  auto answer = auth::refreshLogin(s.loginScope(), o.refreshToken);
  if (!answer) return answer.error();
  return printTokenResponse(s, *answer);
}

// One of the user client's values: the environment first, then the credentials stored for the service.
std::string userClientValue(const auth::LoginScope& scope, const char* envName,
                            std::string auth::UserCredentials::*member) {
  // A non-empty variable wins over the stored credentials; with no stored credentials the result
  // is empty text.
  if (std::string value = envText(envName); !value.empty()) return value;
  auto creds = auth::loadUserCredentialsFor(scope.configDir, scope.apiHost);
  // member points into UserCredentials, so this one helper reads either field, e.g.
  // &auth::UserCredentials::ClientSecret gives the secret.
  return creds ? (*creds).*member : std::string();
}

Status printUnauthenticated(Session& s, const std::string& message) {
  return s.print({{"authenticated", false}, {"message", message}});
}

// Status does not fail for a missing or bad login: it prints authenticated false with a reason
// instead.
Status runStatus(Session& s, const StatusOptions& o) {
  const auth::LoginScope scope = s.loginScope();
  std::string token = o.token;
  // --token replaces only the stored token; the secret below still comes from the environment or
  // the store.
  if (token.empty()) {
    auto stored = auth::loadVeloraAccessToken(scope.configDir, scope.apiHost);
    // A token that can't be loaded is reported as an unauthenticated status, with the message
    // built from the load failure.
    if (!stored) return printUnauthenticated(s, auth::unauthenticatedMessage(stored.error()));
    token = *stored;
  }

  const std::string secret = userClientValue(scope, "VELORA_USER_CLIENT_SECRET", &auth::UserCredentials::ClientSecret);
  // Without a user client secret the account can't be asked, so this counts as not logged in even
  // when a token exists.
  if (secret.empty()) return printUnauthenticated(s, "用户凭证未找到，请先登录");
  auto client = velora::newUserClient(token, scope.apiHost, scope.http);
  auto account = velora::callPersonal(client, velora::PersonalOp::GetAccountInfo, {}, {}, secret);
  // A stopped request is returned as it is, so it is not reported as an expired token.
  if (!account && velora::findRequestStop(account.error()) != nullptr) return account.error();  // --dry-run, --mock
  // Any other failure of the account call is taken to mean the token is invalid or expired.
  if (!account) return printUnauthenticated(s, "Token 无效或已过期");

  output::Payload status = {{"authenticated", true}};
  // Only these four account fields are copied into the status.
  for (const char* key : {"member_id", "member_name", "member_email", "member_account"}) status[key] = (*account)[key];
  // The client id is looked up like the secret: the variable first, then the stored credentials.
  status["client_id"] = userClientValue(scope, "VELORA_USER_CLIENT_ID", &auth::UserCredentials::ClientID);
  return s.print(status);
}

// Clears every place a login may live, including files left by earlier versions; nothing here fails.
struct LogoutOptions {};

Status runLogout(Session& s, const LogoutOptions&) {
  const std::string dir = s.configDir();
  // A dry run changes nothing, on the service or on disk: it says what logging out would clear.
  if (s.dryRun()) return s.print({{"dry_run", true}, {"action", "logout"}, {"config_dir", dir}});
  (void)auth::deleteTokenData(dir);
  // If the keychain can't be opened this step is skipped; like every removal here, its outcome is
  // ignored, so logout continues through each store.
  if (auto store = keychain::openKeychain(dir)) (*store)->remove(keychain::serviceName(), auth::kUserCredAccount);
  std::error_code ignored;
  // The error_code overload doesn't throw, so a missing file or a failed removal leaves logout
  // running.
  std::filesystem::remove(std::filesystem::path(dir) / auth::kPlainTokenFile, ignored);
  std::filesystem::remove(std::filesystem::path(dir) / auth::kPlainUserCredFile, ignored);
  (void)auth::deleteOrgBindCache(dir);  // library bindings were made with the credentials of this login's user
  // success is printed as the text "true", not as a boolean.
  return s.print({{"success", "true"}, {"message", "已清除认证信息"}});
}

std::unique_ptr<cli::Command> newLoginCommand() {
  auto [cmd, o] = cli::commandWith<LoginOptions>("login", "用户名密码登录");
  cmd->example =
      "  lvc auth login --username user@example.com --password 'P@ssw0rd'\n"
      "  lvc auth login -u user@example.com -p 'P@ssw0rd'";
  cmd->args = cli::noArgs();
  runWith(*cmd, o, runLogin);
  auto& f = cmd->localFlags();
  f.string("username", "", "用户名", &o->username).shortForm("u").required();
  auto& password = f.string("password", "", "密码", &o->password).shortForm("p");
  // The flag's address is kept so readPassword can tell a given --password from its default.
  o->passwordFlag = &password;
  auto& passwordStdin = f.boolean("password-stdin", false, "从标准输入读取密码 (不出现在进程列表中)", &o->passwordStdin);
  auto& id = f.string("client-id", "", "设备应用 Client ID (可使用环境变量 VELORA_CLIENT_ID)", &o->clientId);
  auto& secret = f.string("client-secret", "", "设备应用 Client Secret (可使用环境变量 VELORA_CLIENT_SECRET)",
                          &o->clientSecret);
  // With a user client in the environment the enterprise exchange never happens.
  if (!envText("VELORA_USER_CLIENT_ID").empty()) {
    // The variable is read when the command is built, not when it runs, so only the help shown
    // depends on it.
    id.hide();
    secret.hide();
  }
  // A person at a terminal is asked for the password instead.
  if (!terminal::current().stdinIsTerminal) cmd->markFlagsOneRequired({password.name(), passwordStdin.name()});
  // Given together, --password and --password-stdin are refused whether or not standard input is a
  // terminal.
  cmd->markFlagsMutuallyExclusive({password.name(), passwordStdin.name()});
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newRefreshCommand() {
  auto [cmd, o] = cli::commandWith<RefreshOptions>("refresh", "刷新 Access Token");
  cmd->example = "  lvc auth refresh";
  cmd->args = cli::noArgs();
  runWith(*cmd, o, runRefresh);
  cmd->localFlags().string("refresh-token", "", "Refresh Token (可选，默认从本地登录存储读取)", &o->refreshToken);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newStatusCommand() {
  auto [cmd, o] = cli::commandWith<StatusOptions>("status", "查看认证状态");
  cmd->example = "  lvc auth status";
  cmd->args = cli::noArgs();
  runWith(*cmd, o, runStatus);
  cmd->localFlags().string("token", "", "Access Token (默认读取本地登录凭证)", &o->token);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newLogoutCommand() {
  auto [cmd, o] = cli::commandWith<LogoutOptions>("logout", "清除认证信息");
  cmd->example = "  lvc auth logout";
  cmd->args = cli::noArgs();
  runWith(*cmd, o, runLogout);
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> buildAuthCommand() {
  auto cmd = newPlaceholderParent("auth", "维络朔匣认证");
  cmd->longHelp = "维络朔匣 API 认证管理，支持用户名密码登录、Token 刷新等。";
  cmd->addCommand(newLoginCommand());
  cmd->addCommand(newRefreshCommand());
  cmd->addCommand(newStatusCommand());
  cmd->addCommand(newLogoutCommand());
  return cmd;
}

}  // namespace lvc::app

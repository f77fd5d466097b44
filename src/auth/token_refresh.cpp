/*
 * Supplies the access token for a login scope and refreshes it through the token endpoint when it
 * is near expiry. ensureAccessToken returns the stored token while it is valid and otherwise calls
 * refreshAccessToken. Both refreshAccessToken and refreshLogin first take the per-user refresh
 * file lock and then reload the login inside it. Each then calls exchangeRefreshToken, which loads
 * the client credentials, asks for a new pair and saves it. The lock result stays in a local until
 * the caller returns, so the exchange and the save happen while it is held. The two callers pass
 * different message sets, so automatic and on-request failures read differently.
 */
#include "auth/token_refresh.hpp"

#include "auth/login_host.hpp"
#include "auth/user_credentials.hpp"
#include "auth/velora_token.hpp"
#include "device/device.hpp"
#include "errors/error.hpp"
#include "logging/logger.hpp"
#include "platform/platform.hpp"

namespace lvc::auth {
namespace {

// The automatic refresh and `auth refresh` tell their failures apart.
struct RefreshTexts {
  // Used when the credentials cannot be loaded or lack a client id or secret.
  const char* noCredentials;
  // Prefix for a refused exchange; ": " and the endpoint's error text follow.
  const char* refused;
  // Wraps the store's error when the new pair cannot be saved.
  const char* notSaved;
};
// The texts refreshAccessToken uses; each points the user back to a fresh login.
constexpr RefreshTexts kAutomatic{"用户凭证未找到，请重新登录 (lvc auth login)",
                                  "刷新 token 失败，请重新登录 (lvc auth login)", "保存刷新后的 token 失败"};
// The texts refreshLogin uses.
constexpr RefreshTexts kOnRequest{"用户凭证未找到，请先登录", "刷新 token 失败", "保存 token 失败"};

// Creates the config directory (0700) first so the lock file has somewhere to live. A wait longer
// than scope.lockWait becomes an auth error carrying the lock error as its cause.
Result<platform::FileLock> lockRefresh(const LoginScope& scope) {
  if (Err e = platform::makeDirs(scope.configDir, 0700)) return fail(wrapError("创建配置目录失败", e));
  auto lock = platform::acquireFileLock(scope.configDir + "/" + kTokenRefreshLockFile, scope.lockWait);
  if (!lock) {
    return fail(errors::newAuth("等待 token 刷新锁超时: " + errorText(lock.error()), {errors::withCause(lock.error())}));
  }
  return lock;
}

// Trades refreshToken for a new pair and stores it. Runs with the lock held.
Result<velora::TokenResponse> exchangeRefreshToken(const LoginScope& scope, const std::string& refreshToken,
                                                   const RefreshTexts& texts) {
  auto creds = loadUserCredentialsFor(scope.configDir, scope.apiHost);
  // An error saying the credentials belong to another service passes through unchanged, so its
  // message naming the host survives. Any other load failure becomes the generic noCredentials
  // text.
  if (!creds && isNotLoggedInFor(creds.error())) return fail(creds.error());
  if (!creds || creds->ClientID.empty() || creds->ClientSecret.empty()) {
    return fail(errors::newAuth(texts.noCredentials));
  }
  auto client = velora::newAuthClient(creds->ClientID, creds->ClientSecret, scope.apiHost, scope.http);
  // The refresh request carries the machine id from device::collect.
  auto answer = velora::refreshToken(client, refreshToken, device::collect().machineId);
  if (!answer) {
    return fail(errors::newAuth(std::string(texts.refused) + ": " + errorText(answer.error()),
                                {errors::withCause(answer.error())}));
  }
  // Only these four fields go to the store; saveRefreshedVeloraToken merges them into the stored
  // record.
  TokenAnswer saved{answer->AccessToken, answer->RefreshToken, answer->ExpiresIn, answer->RefreshExpiresIn};
  // A failed save fails the whole exchange even though the endpoint has already issued a new pair.
  if (Err e = saveRefreshedVeloraToken(scope.configDir, saved, scope.apiHost)) return fail(wrapError(texts.notSaved, e));
  return answer;
}

}  // namespace

Result<std::string> ensureAccessToken(const LoginScope& scope) {
  auto stored = loadLoginFor(scope.configDir, scope.apiHost);
  if (!stored) return fail(stored.error());
  const auto& record = *stored;
  // Valid means present and more than kAccessTokenMargin (300 s) before its expiry, checked
  // without taking the lock.
  if (record && record->isAccessTokenValid()) return record->AccessToken;
  // A dry run sends nothing, a login refresh included.
  if (record && scope.http.gate == velora::RequestGate::Describe) return record->AccessToken;
  // Also reached when there is no record at all; refreshAccessToken then reports the login as
  // gone.
  return refreshAccessToken(scope);
}

Result<std::string> refreshAccessToken(const LoginScope& scope, const std::string& rejected) {
  auto lock = lockRefresh(scope);
  if (!lock) return fail(lock.error());
  auto stored = loadLoginFor(scope.configDir, scope.apiHost);
  if (!stored) return fail(stored.error());
  const auto& record = *stored;
  // This reload happens inside the lock. A process that waited while another refreshed finds the
  // new token and returns it without a second exchange, unless it equals the token just rejected.
  if (record && record->isAccessTokenValid() && record->AccessToken != rejected) return record->AccessToken;
  if (!record || record->RefreshToken.empty()) return fail(errors::newAuth("登录已失效，请重新登录 (lvc auth login)"));
  logging::info("velora access token expired, refreshing via refresh token");
  auto answer = exchangeRefreshToken(scope, record->RefreshToken, kAutomatic);
  if (!answer) return fail(answer.error());
  return answer->AccessToken;
}

Result<velora::TokenResponse> refreshLogin(const LoginScope& scope, const std::string& refreshToken) {
  auto lock = lockRefresh(scope);
  if (!lock) return fail(lock.error());
  std::string token = refreshToken;
  if (token.empty()) {
    auto stored = loadLoginFor(scope.configDir, scope.apiHost);
    if (!stored) return fail(stored.error());
    // With no stored record the token stays empty and the check below fails.
    if (*stored) token = (*stored)->RefreshToken;
  }
  if (token.empty()) return fail(errors::newAuth("refresh token 为空，请先登录或通过 --refresh-token 传入"));
  return exchangeRefreshToken(scope, token, kOnRequest);
}

}  // namespace lvc::auth

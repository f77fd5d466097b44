/*
 * Gives the stored login's access token and refreshes it through the refresh token once it is no
 * longer valid. The ensure functions first check the store without the lock. The refresh functions
 * take a file lock in the config directory and then read the store again, so a process that waited
 * returns the token its lock holder saved instead of refreshing a second time. A new token is
 * saved before it is returned.
 */
#include "app/config_dir.hpp"
#include "app/token_refresh.hpp"
#include "auth/user_credentials.hpp"
#include "auth/velora_token.hpp"
#include "device/device.hpp"
#include "errors/error.hpp"
#include "logging/logger.hpp"
#include "platform/platform.hpp"
#include "velora/auth_client.hpp"
#include "velora/signing.hpp"

namespace lvc::app {
namespace {

// Runs with the lock held: another process may have refreshed while this one waited.
Result<std::string> refreshLocked(const std::string& configDir) {
  // This is the read under the lock; it sees a token that another process saved while this one
  // waited.
  auto stored = auth::loadVeloraTokenData(configDir);
  if (!stored) return fail(stored.error());
  const auto& record = *stored;
  if (record && record->IsAccessTokenValid()) return record->AccessToken;
  // With no record or no refresh token nothing can be refreshed, so the user is sent back to log
  // in.
  if (!record || record->RefreshToken.empty()) return fail(errors::NewAuth("登录已失效，请重新登录 (lvc auth login)"));

  auto creds = auth::loadVeloraUserCredentials(configDir);
  // The refresh request is signed with the user client id and secret, so both must be stored.
  if (!creds || creds->ClientID.empty() || creds->ClientSecret.empty()) {
    return fail(errors::NewAuth("用户凭证未找到，请重新登录 (lvc auth login)"));
  }
  logging::info("velora access token expired, refreshing via refresh token");
  auto client = velora::NewAuthClient(creds->ClientID, creds->ClientSecret, velora::GetAPIHost());
  // The machine id from device::Collect goes with the refresh request.
  auto answer = velora::RefreshToken(client, record->RefreshToken, device::Collect().machineId);
  if (!answer) {
    return fail(errors::NewAuth("刷新 token 失败，请重新登录 (lvc auth login): " + errorText(answer.error()),
                                {errors::WithCause(answer.error())}));
  }
  auth::TokenAnswer saved{answer->AccessToken, answer->RefreshToken, answer->ExpiresIn, answer->RefreshExpiresIn};
  // If saving fails, the call fails even though the service already issued a new token.
  if (Err e = auth::saveRefreshedVeloraToken(configDir, saved)) return fail(wrapError("保存刷新后的 token 失败", e));
  return answer->AccessToken;
}

}  // namespace

Result<std::string> ensureVeloraAccessTokenIn(const std::string& configDir, const platform::LockWait& wait) {
  auto stored = auth::loadVeloraTokenData(configDir);
  if (!stored) return fail(stored.error());
  // This is the fast path with no lock, for a token that is still valid.
  if (*stored && (*stored)->IsAccessTokenValid()) return (*stored)->AccessToken;
  return refreshVeloraAccessTokenIn(configDir, wait);
}

Result<std::string> refreshVeloraAccessTokenIn(const std::string& configDir, const platform::LockWait& wait) {
  // The directory is created with mode 0700 first, because the lock file lives inside it.
  if (Err e = platform::makeDirs(configDir, 0700)) return fail(wrapError("创建配置目录失败", e));
  auto lock = platform::acquireFileLock(configDir + "/" + kTokenRefreshLockFile, wait);
  if (!lock) {
    // Any lock failure, a timed-out wait included, is turned into an auth error that keeps the
    // lock error as its cause.
    return fail(errors::NewAuth("等待 token 刷新锁超时: " + errorText(lock.error()), {errors::WithCause(lock.error())}));
  }
  return refreshLocked(configDir);  // the lock goes with `lock` on every way out
}

// Both wrappers use the default config directory and a default LockWait.
Result<std::string> ensureVeloraAccessToken() { return ensureVeloraAccessTokenIn(defaultConfigDir()); }

Result<std::string> refreshVeloraAccessToken() { return refreshVeloraAccessTokenIn(defaultConfigDir()); }

}  // namespace lvc::app

/*
 * Builds the login operations the rest of the program uses on top of token_store. Loading goes
 * through loadTokenData and tries the plain token file when that yields no usable tokens,
 * migrating the file into the store. loadLoginFor adds host binding on top of that load. Saves
 * after a login build a fresh record, while saves after a refresh update the stored one. The
 * access-token and message helpers read through loadLoginFor and the error markers from
 * token_store and login_host.
 */
#include "auth/velora_token.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "auth/login_host.hpp"
#include "auth/token_store.hpp"
#include "errors/error.hpp"
#include "json/record.hpp"
#include "platform/secure_files.hpp"
#include "security/secret_text.hpp"

namespace lvc::auth {
namespace {

using json::FieldKind;

// Reads of the plain token file are capped at 1 MiB.
constexpr std::size_t kMaxPlainFileSize = 1 << 20;

// Each of the three members must be text when it is present.
const json::RecordSpec kPlainTokenSpec{
    "veloraTokenData",
    {{"access_token", FieldKind::Text}, {"refresh_token", FieldKind::Text}, {"expires_at", FieldKind::Text}},
};

// True only for a successful load with a record that has an access or refresh token. Errors,
// absence and empty records all lead to the plain-file attempt.
bool holdsTokens(const Result<std::optional<TokenData>>& loaded) {
  return loaded && *loaded && (!(*loaded)->AccessToken.empty() || !(*loaded)->RefreshToken.empty());
}

Result<TokenData> decodePlainToken(std::string_view text) {
  auto record = json::decodeRecord(kPlainTokenSpec, text);
  if (!record) return fail(plainError(record.error()));
  // Only the two tokens and the source are taken; every other field keeps its zero value.
  TokenData data{.AccessToken = record->value("access_token", ""),
                 .RefreshToken = record->value("refresh_token", ""),
                 .Source = "velora"};
  std::string expires = record->value("expires_at", "");
  // An absent or empty expires_at leaves ExpiresAt at kZeroTime.
  if (!expires.empty()) {
    auto t = parseTime(expires);
    if (!t) return fail(t.error());
    data.ExpiresAt = *t;
  }
  return data;
}

Time secondsFromNow(std::int64_t seconds) { return addSeconds(now(), seconds); }

}  // namespace

Result<std::optional<TokenData>> loadVeloraTokenData(const std::string& configDir) {
  auto loaded = loadTokenData(configDir);
  if (holdsTokens(loaded)) return loaded;
  std::string path = configDir + "/" + kPlainTokenFile;
  auto text = platform::readFileLimited(path, kMaxPlainFileSize);
  // With no readable plain file, the store's own result comes back unchanged, its error included.
  // A failed store read with no plain file therefore surfaces the store error.
  if (!text) return loaded;
  security::SecretText plain(std::move(*text));
  auto data = decodePlainToken(plain.view());
  if (!data) return fail(data.error());
  // The plain file goes only once the store holds its content; until then the next run tries again.
  if (!saveTokenData(configDir, *data)) ::unlink(path.c_str());
  return std::optional<TokenData>(std::move(*data));
}

Result<std::optional<TokenData>> loadLoginFor(const std::string& configDir, const std::string& apiHost) {
  auto loaded = loadVeloraTokenData(configDir);
  // Errors and an absent record pass through without binding.
  if (!loaded || !*loaded) return loaded;
  TokenData& record = **loaded;
  if (record.APIHost.empty()) {
    record.APIHost = apiHost;
    // Bound from now on; when the store refuses, the next run binds it again.
    (void)saveTokenData(configDir, record);
  }
  if (!sameService(record.APIHost, apiHost)) return fail(notLoggedInFor(apiHost));
  return loaded;
}

Status saveVeloraTokenWithRefreshExpiry(const std::string& configDir, const std::string& accessToken,
                                        const std::string& refreshToken, std::int64_t expiresIn,
                                        std::int64_t refreshExpiresIn, const std::string& apiHost) {
  TokenData data{.AccessToken = accessToken,
                 .RefreshToken = refreshToken,
                 .ExpiresAt = secondsFromNow(expiresIn),
                 .Source = "velora",
                 .APIHost = apiHost};
  // A refreshExpiresIn of 0 or less leaves RefreshExpAt at kZeroTime.
  if (refreshExpiresIn > 0) data.RefreshExpAt = secondsFromNow(refreshExpiresIn);
  return saveTokenData(configDir, data);
}

Status saveVeloraToken(const std::string& configDir, const std::string& accessToken,
                       const std::string& refreshToken, std::int64_t expiresIn, const std::string& apiHost) {
  return saveVeloraTokenWithRefreshExpiry(configDir, accessToken, refreshToken, expiresIn, 0, apiHost);
}

Status saveRefreshedVeloraToken(const std::string& configDir, const TokenAnswer& answer, const std::string& apiHost) {
  // This uses loadTokenData directly, so there is no plain-file migration and no host check. A
  // failed or empty load starts from an empty record.
  auto loaded = loadTokenData(configDir);
  TokenData data = loaded && *loaded ? std::move(**loaded) : TokenData{};
  data.Source = "velora";
  // An existing binding is kept even when apiHost names another service.
  if (data.APIHost.empty()) data.APIHost = apiHost;
  data.AccessToken = answer.AccessToken;
  // Example: ExpiresIn 7200 gives now plus 7200 s, and with the 300 s margin the token counts as
  // valid for 6900 s.
  data.ExpiresAt = secondsFromNow(answer.ExpiresIn);
  // When the answer has no new refresh token, the stored token and its expiry are kept. A new
  // token with RefreshExpiresIn 0 keeps the old expiry.
  if (!answer.RefreshToken.empty()) {
    data.RefreshToken = answer.RefreshToken;
    if (answer.RefreshExpiresIn > 0) data.RefreshExpAt = secondsFromNow(answer.RefreshExpiresIn);
  }
  return saveTokenData(configDir, data);
}

Result<std::string> loadVeloraAccessToken(const std::string& configDir, const std::string& apiHost) {
  auto loaded = loadLoginFor(configDir, apiHost);
  if (!loaded) return fail(loaded.error());
  // An absent record gets the same expiry error as an expired token.
  if (*loaded && (*loaded)->isAccessTokenValid()) return (*loaded)->AccessToken;
  return fail(errors::newAuth("token 已过期"));
}

std::string unauthenticatedMessage(const Err& err) {
  const auto* e = findError<errors::Error>(err);
  // Damaged-login and other-service errors keep their own explanatory message; every other error
  // gets the generic invitation.
  if (e != nullptr && (isDamagedLogin(err) || isNotLoggedInFor(err))) return e->message;
  return "未登录，请运行 lvc auth login 登录";
}

std::string loadVeloraRefreshToken(const std::string& configDir) {
  auto loaded = loadVeloraTokenData(configDir);
  // This read has no host check, and any load error becomes an empty string.
  return loaded && *loaded ? (*loaded)->RefreshToken : std::string();
}

}  // namespace lvc::auth

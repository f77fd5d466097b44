#pragma once
// The login as the rest of the program uses it: load (moving a plain velora_token.json left by an
// earlier version into the store), save after a login or a refresh, and the access and refresh tokens.
#include <cstdint>
#include <optional>
#include <string>

#include "auth/token_data.hpp"
#include "errors/err.hpp"

namespace lvc::auth {

inline constexpr const char* kPlainTokenFile = "velora_token.json";

// What the token endpoint answers that the store keeps.
struct TokenAnswer {
  std::string AccessToken;
  std::string RefreshToken;
  std::int64_t ExpiresIn = 0;
  std::int64_t RefreshExpiresIn = 0;
};

Result<std::optional<TokenData>> loadVeloraTokenData(const std::string& configDir);
// The stored login when it belongs to apiHost; a login saved before logins named a service is bound to
// apiHost now. A login of another service is an auth error naming apiHost.
Result<std::optional<TokenData>> loadLoginFor(const std::string& configDir, const std::string& apiHost);
// A fresh record (source "velora") bound to apiHost; the refresh expiry only when refreshExpiresIn is
// above 0.
Status saveVeloraTokenWithRefreshExpiry(const std::string& configDir, const std::string& accessToken,
                                        const std::string& refreshToken, std::int64_t expiresIn,
                                        std::int64_t refreshExpiresIn, const std::string& apiHost = {});
// After a password login, which gives no refresh expiry.
Status saveVeloraToken(const std::string& configDir, const std::string& accessToken,
                       const std::string& refreshToken, std::int64_t expiresIn, const std::string& apiHost = {});
// Updates the stored record, so the fields this program never writes survive a refresh; a record that
// names no service yet is bound to apiHost.
Status saveRefreshedVeloraToken(const std::string& configDir, const TokenAnswer& answer,
                                const std::string& apiHost = {});
// The access token of a valid login of apiHost, else an auth error ("token 已过期" when it expired).
Result<std::string> loadVeloraAccessToken(const std::string& configDir, const std::string& apiHost);
// What `auth status` tells a user without a usable login after that error: why, when the login is
// damaged or belongs to another service; else the plain invitation to log in.
std::string unauthenticatedMessage(const Err& err);
// Empty when there is no record or it cannot be loaded.
std::string loadVeloraRefreshToken(const std::string& configDir);

}  // namespace lvc::auth

#pragma once
// The stored login: tokens, their expiry times and what the service told about the user.
#include <string>
#include <string_view>

#include "auth/time_text.hpp"
#include "errors/err.hpp"

namespace lvc::auth {

// How long before its expiry an access token stops counting as valid.
inline constexpr std::chrono::seconds kAccessTokenMargin{300};

struct TokenData {
  std::string AccessToken;
  std::string RefreshToken;
  std::string PersistentCode;
  Time ExpiresAt = kZeroTime;
  Time RefreshExpAt = kZeroTime;
  std::string CorpID;
  std::string UserID;
  std::string UserName;
  std::string CorpName;
  std::string ClientID;
  std::string UpdatedAt;
  std::string Source;
  // The service address the login was obtained from; empty for a login saved before logins named one.
  std::string APIHost;

  // An access token that is there and more than the margin away from its expiry.
  bool isAccessTokenValid() const;
  bool isAccessTokenValidAt(Time at) const;
};

// Two-space indented JSON in declared order, no final line feed; the optional texts only when set.
std::string encodeTokenData(const TokenData& data);
// Strict about types; absent members keep their zero values. The error is the decoder's text.
Result<TokenData> decodeTokenData(std::string_view text);

}  // namespace lvc::auth

#pragma once
// The stored login's access token for the service addressed, and its refresh under a lock that all
// processes of the user share: one routine serves the automatic refresh and `auth refresh`.
#include <string>

#include "errors/err.hpp"
#include "platform/file_lock.hpp"
#include "velora/api/auth_client.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::auth {

inline constexpr const char* kTokenRefreshLockFile = "token.refresh.lock";

// Where the login lives, the service it is used with, and how the run talks to it (limits, gate,
// cancellation, connections).
struct LoginScope {
  std::string configDir;
  std::string apiHost;
  velora::HttpOptions http{};
  platform::LockWait lockWait{};
};

// The stored access token while valid, else a refresh. Under a dry run nothing is refreshed: the
// stored token stands as it is.
Result<std::string> ensureAccessToken(const LoginScope& scope);
// Refreshes under the lock. A process that waited there returns the token its holder stored, unless
// that is `rejected`, the token the service has just refused: then it is refreshed all the same.
Result<std::string> refreshAccessToken(const LoginScope& scope, const std::string& rejected = {});
// Asks the token endpoint under the lock whatever the stored token's expiry, with refreshToken when
// given, else the stored one as it is inside the lock (another process may have just replaced it).
Result<velora::TokenResponse> refreshLogin(const LoginScope& scope, const std::string& refreshToken);

}  // namespace lvc::auth

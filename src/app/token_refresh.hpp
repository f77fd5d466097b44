#pragma once
// The stored login's access token, refreshed under a cross-process lock when it runs out.
#include <string>

#include "errors/err.hpp"
#include "platform/file_lock.hpp"

namespace lvc::app {

// The stored login's access token: the stored one while valid, else a refresh.
Result<std::string> ensureVeloraAccessToken();
// Refreshes the stored login under the cross-process lock on <config dir>/token.refresh.lock; a
// process that waited for the lock returns the token its holder stored.
Result<std::string> refreshVeloraAccessToken();
inline constexpr const char* kTokenRefreshLockFile = "token.refresh.lock";
// The same for an explicit configuration directory and lock wait.
Result<std::string> ensureVeloraAccessTokenIn(const std::string& configDir, const platform::LockWait& wait = {});
Result<std::string> refreshVeloraAccessTokenIn(const std::string& configDir, const platform::LockWait& wait = {});

}  // namespace lvc::app

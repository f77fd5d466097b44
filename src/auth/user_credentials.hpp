#pragma once
// The user client credentials that sign personal calls and token refreshes: the protected store
// (account "user-cred"), with a plain velora_user_cred.json of an earlier version moved into it.
#include <string>

#include "errors/err.hpp"

namespace lvc::auth {

inline constexpr const char* kUserCredAccount = "user-cred";
inline constexpr const char* kPlainUserCredFile = "velora_user_cred.json";

struct UserCredentials {
  std::string ClientID;
  std::string ClientSecret;
  // The service address of the login they were saved with; empty when saved before logins named one.
  std::string APIHost;
};

Status saveVeloraUserCredentials(const std::string& configDir, const std::string& clientId,
                                 const std::string& clientSecret, const std::string& apiHost = {});
// From the store, else from the plain file (which then moves into the store); the file's read error
// when neither has them.
Result<UserCredentials> loadVeloraUserCredentials(const std::string& configDir);
// The stored credentials when they serve apiHost: credentials saved before logins named a service are
// bound to apiHost now. Credentials of another service are an auth error naming apiHost.
Result<UserCredentials> loadUserCredentialsFor(const std::string& configDir, const std::string& apiHost);

}  // namespace lvc::auth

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
};

Status saveVeloraUserCredentials(const std::string& configDir, const std::string& clientId,
                                 const std::string& clientSecret);
// From the store, else from the plain file (which then moves into the store); the file's read error
// when neither has them.
Result<UserCredentials> loadVeloraUserCredentials(const std::string& configDir);

}  // namespace lvc::auth

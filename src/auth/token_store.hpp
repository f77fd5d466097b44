#pragma once
// Where the login lives: the edition's token hooks when it has them, else the protected store (account
// "auth-token"), with the older encrypted file moved into it on first load.
#include <optional>
#include <string>

#include "auth/token_data.hpp"
#include "errors/err.hpp"

namespace lvc::edition {
struct Edition;
}
namespace lvc::keychain {
class Keychain;
}

namespace lvc::auth {

inline constexpr const char* kTokenAccount = "auth-token";

Status saveTokenDataKeychain(const keychain::Keychain& store, const TokenData& data);
// "no token data in keychain" when there is none.
Result<TokenData> loadTokenDataKeychain(const keychain::Keychain& store);
Status deleteTokenDataKeychain(const keychain::Keychain& store);
bool tokenDataExistsKeychain(const keychain::Keychain& store);

// A stored login that is there but cannot be read: an auth error that says how to recover.
Err damagedLogin(const Err& cause);
bool isDamagedLogin(const Err& err);

// The record of the older encrypted file; a missing file satisfies security::isNotExist.
Result<TokenData> loadSecureTokenData(const std::string& configDir);

// With this build's edition; the protected store is the one keychain::openKeychain(configDir) gives.
Status saveTokenData(const std::string& configDir, const TokenData& data);
// No record (and no error) when no store holds one; damagedLogin when one holds a login it cannot read.
Result<std::optional<TokenData>> loadTokenData(const std::string& configDir);
Status deleteTokenData(const std::string& configDir);

// The same with an explicit edition.
Status saveTokenData(const edition::Edition& ed, const std::string& configDir, const TokenData& data);
Result<std::optional<TokenData>> loadTokenData(const edition::Edition& ed, const std::string& configDir);
Status deleteTokenData(const edition::Edition& ed, const std::string& configDir);

}  // namespace lvc::auth

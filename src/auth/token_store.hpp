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

Status SaveTokenDataKeychain(const keychain::Keychain& store, const TokenData& data);
// "no token data in keychain" when there is none.
Result<TokenData> LoadTokenDataKeychain(const keychain::Keychain& store);
Status DeleteTokenDataKeychain(const keychain::Keychain& store);
bool TokenDataExistsKeychain(const keychain::Keychain& store);

// A stored login that is there but cannot be read: an auth error that says how to recover.
Err damagedLogin(const Err& cause);
bool isDamagedLogin(const Err& err);

// The record of the older encrypted file; a missing file satisfies security::isNotExist.
Result<TokenData> LoadSecureTokenData(const std::string& configDir);

// With this build's edition; the protected store is the one keychain::openKeychain(configDir) gives.
Status SaveTokenData(const std::string& configDir, const TokenData& data);
// No record (and no error) when no store holds one; damagedLogin when one holds a login it cannot read.
Result<std::optional<TokenData>> LoadTokenData(const std::string& configDir);
Status DeleteTokenData(const std::string& configDir);

// The same with an explicit edition.
Status SaveTokenData(const edition::Edition& ed, const std::string& configDir, const TokenData& data);
Result<std::optional<TokenData>> LoadTokenData(const edition::Edition& ed, const std::string& configDir);
Status DeleteTokenData(const edition::Edition& ed, const std::string& configDir);

}  // namespace lvc::auth

#include "auth/token_store.hpp"

#include "edition/edition.hpp"
#include "errors/error.hpp"
#include "keychain/keychain.hpp"
#include "security/secret_text.hpp"
#include "security/secure_data.hpp"

namespace lvc::auth {
namespace {

using security::SecretText;

constexpr const char* kDamagedReason = "login_damaged";

Result<std::optional<TokenData>> fromHook(const edition::Edition& ed, const std::string& configDir) {
  auto bytes = ed.LoadTokenHook(configDir);
  if (!bytes) return fail(bytes.error());
  SecretText text(std::move(*bytes));
  auto data = decodeTokenData(text.view());
  if (!data) return fail(wrapError("parsing token data from hook", data.error()));
  return std::optional<TokenData>(std::move(*data));
}

// The older encrypted file moved into the store; the file stays when the store refuses it.
Result<std::optional<TokenData>> migrateSecureFile(const keychain::Keychain& store, const std::string& configDir) {
  auto data = LoadSecureTokenData(configDir);
  if (!data) {
    if (security::isNotExist(data.error())) return std::optional<TokenData>();
    if (security::isMACAddressUnavailable(data.error())) return fail(data.error());
    return fail(damagedLogin(data.error()));
  }
  if (!SaveTokenDataKeychain(store, *data)) (void)security::DeleteSecureData(configDir);
  return std::optional<TokenData>(std::move(*data));
}

}  // namespace

Err damagedLogin(const Err& cause) {
  return errors::NewAuth("保存的登录已损坏，请运行 lvc auth login 重新登录 (或 lvc auth logout 清除): " + errorText(cause),
                         {errors::WithReason(kDamagedReason), errors::WithCause(cause)});
}

bool isDamagedLogin(const Err& err) {
  const auto* e = findError<errors::Error>(err);
  return e != nullptr && e->reason == kDamagedReason;
}

Status SaveTokenDataKeychain(const keychain::Keychain& store, const TokenData& data) {
  SecretText encoded(encodeTokenData(data));
  if (Err e = store.set(keychain::serviceName(), kTokenAccount, encoded.view())) {
    return wrapError("save to keychain", e);
  }
  return nullptr;
}

Result<TokenData> LoadTokenDataKeychain(const keychain::Keychain& store) {
  SecretText stored(store.get(keychain::serviceName(), kTokenAccount));
  if (stored.size() == 0) return fail(plainError("no token data in keychain"));
  auto data = decodeTokenData(stored.view());
  if (!data) return fail(wrapError("parse token data", data.error()));
  return data;
}

Status DeleteTokenDataKeychain(const keychain::Keychain& store) {
  store.remove(keychain::serviceName(), kTokenAccount);
  return nullptr;
}

bool TokenDataExistsKeychain(const keychain::Keychain& store) {
  return store.exists(keychain::serviceName(), kTokenAccount);
}

Result<TokenData> LoadSecureTokenData(const std::string& configDir) {
  auto plain = security::LoadSecureData(configDir);
  if (!plain) return fail(plain.error());
  auto data = decodeTokenData(plain->view());
  if (!data) return fail(wrapError("parsing decrypted token data", data.error()));
  return data;
}

Status SaveTokenData(const std::string& configDir, const TokenData& data) {
  return SaveTokenData(edition::Get(), configDir, data);
}

Result<std::optional<TokenData>> LoadTokenData(const std::string& configDir) {
  return LoadTokenData(edition::Get(), configDir);
}

Status DeleteTokenData(const std::string& configDir) { return DeleteTokenData(edition::Get(), configDir); }

Status SaveTokenData(const edition::Edition& ed, const std::string& configDir, const TokenData& data) {
  if (ed.SaveTokenHook) {
    SecretText encoded(encodeTokenData(data));
    return ed.SaveTokenHook(configDir, encoded.str());
  }
  auto store = keychain::openKeychain(configDir);
  if (!store) return store.error();
  return SaveTokenDataKeychain(**store, data);
}

Result<std::optional<TokenData>> LoadTokenData(const edition::Edition& ed, const std::string& configDir) {
  if (ed.LoadTokenHook) return fromHook(ed, configDir);
  auto store = keychain::openKeychain(configDir);
  if (!store) return fail(store.error());
  if (TokenDataExistsKeychain(**store)) {
    auto data = LoadTokenDataKeychain(**store);
    if (!data) return fail(damagedLogin(data.error()));
    return std::optional<TokenData>(std::move(*data));
  }
  auto older = migrateSecureFile(**store, configDir);
  // A value that is there but cannot be read back, with no older store to stand in for it.
  if (older && !*older && (*store)->holds(keychain::serviceName(), kTokenAccount)) {
    return fail(damagedLogin(plainError("the protected store cannot read the login back")));
  }
  return older;
}

Status DeleteTokenData(const edition::Edition& ed, const std::string& configDir) {
  if (ed.DeleteTokenHook) return ed.DeleteTokenHook(configDir);
  auto store = keychain::openKeychain(configDir);
  Status removed = store ? DeleteTokenDataKeychain(**store) : store.error();
  Status secure = security::DeleteSecureData(configDir);
  return removed ? removed : secure;
}

}  // namespace lvc::auth

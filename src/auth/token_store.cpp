/*
 * Stores the login record either through the edition's token hooks or in the keychain store under
 * kTokenAccount. An unreadable stored login is reported as an auth error that can be recognized
 * later. Each public save, load and delete checks its own hook first; without one it opens the
 * keychain for the config directory. Loading from the keychain falls back to the older encrypted
 * file, which is copied into the keychain and deleted once the keychain accepts it. Encoded
 * records are kept in SecretText while in memory.
 */
#include "auth/token_store.hpp"

#include "edition/edition.hpp"
#include "errors/error.hpp"
#include "keychain/keychain.hpp"
#include "security/secret_text.hpp"
#include "security/secure_data.hpp"

namespace lvc::auth {
namespace {

using security::SecretText;

// The reason tag that damagedLogin attaches and isDamagedLogin matches.
constexpr const char* kDamagedReason = "login_damaged";

// The hook yields raw bytes. A decode failure here is wrapped as a plain error, not turned into
// damagedLogin as on the keychain path.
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
  auto data = loadSecureTokenData(configDir);
  if (!data) {
    // A missing file means there is no login: an empty optional and no error.
    if (security::isNotExist(data.error())) return std::optional<TokenData>();
    // An unavailable MAC address passes through unchanged instead of being reported as a damaged
    // login.
    if (security::isMACAddressUnavailable(data.error())) return fail(data.error());
    // Any other decrypt or parse failure counts as damage.
    return fail(damagedLogin(data.error()));
  }
  // The file is deleted only when the save returned no error, and the deletion's own result is
  // ignored. The record is returned either way.
  if (!saveTokenDataKeychain(store, *data)) (void)security::deleteSecureData(configDir);
  return std::optional<TokenData>(std::move(*data));
}

}  // namespace

Err damagedLogin(const Err& cause) {
  return errors::newAuth("保存的登录已损坏，请运行 lvc auth login 重新登录 (或 lvc auth logout 清除): " + errorText(cause),
                         {errors::withReason(kDamagedReason), errors::withCause(cause)});
}

bool isDamagedLogin(const Err& err) {
  // True only when an errors::Error found in err carries kDamagedReason.
  const auto* e = findError<errors::Error>(err);
  return e != nullptr && e->reason == kDamagedReason;
}

Status saveTokenDataKeychain(const keychain::Keychain& store, const TokenData& data) {
  SecretText encoded(encodeTokenData(data));
  if (Err e = store.set(keychain::serviceName(), kTokenAccount, encoded.view())) {
    return wrapError("save to keychain", e);
  }
  // A null status means success.
  return nullptr;
}

Result<TokenData> loadTokenDataKeychain(const keychain::Keychain& store) {
  SecretText stored(store.get(keychain::serviceName(), kTokenAccount));
  // A value of size zero counts as no data.
  if (stored.size() == 0) return fail(plainError("no token data in keychain"));
  auto data = decodeTokenData(stored.view());
  if (!data) return fail(wrapError("parse token data", data.error()));
  return data;
}

Status deleteTokenDataKeychain(const keychain::Keychain& store) {
  // The result of remove is not checked, so this always reports success.
  store.remove(keychain::serviceName(), kTokenAccount);
  return nullptr;
}

bool tokenDataExistsKeychain(const keychain::Keychain& store) {
  return store.exists(keychain::serviceName(), kTokenAccount);
}

Result<TokenData> loadSecureTokenData(const std::string& configDir) {
  auto plain = security::loadSecureData(configDir);
  if (!plain) return fail(plain.error());
  auto data = decodeTokenData(plain->view());
  if (!data) return fail(wrapError("parsing decrypted token data", data.error()));
  return data;
}

Status saveTokenData(const std::string& configDir, const TokenData& data) {
  return saveTokenData(edition::get(), configDir, data);
}

Result<std::optional<TokenData>> loadTokenData(const std::string& configDir) {
  return loadTokenData(edition::get(), configDir);
}

Status deleteTokenData(const std::string& configDir) { return deleteTokenData(edition::get(), configDir); }

Status saveTokenData(const edition::Edition& ed, const std::string& configDir, const TokenData& data) {
  if (ed.SaveTokenHook) {
    SecretText encoded(encodeTokenData(data));
    // The hook receives the same encoded JSON that the keychain path stores.
    return ed.SaveTokenHook(configDir, encoded.str());
  }
  auto store = keychain::openKeychain(configDir);
  if (!store) return store.error();
  return saveTokenDataKeychain(**store, data);
}

Result<std::optional<TokenData>> loadTokenData(const edition::Edition& ed, const std::string& configDir) {
  if (ed.LoadTokenHook) return fromHook(ed, configDir);
  auto store = keychain::openKeychain(configDir);
  if (!store) return fail(store.error());
  // Once the keychain reports the entry, a value that fails to load or decode becomes damagedLogin
  // rather than falling back to the file.
  if (tokenDataExistsKeychain(**store)) {
    auto data = loadTokenDataKeychain(**store);
    if (!data) return fail(damagedLogin(data.error()));
    return std::optional<TokenData>(std::move(*data));
  }
  // Reached when the keychain has no entry; the older file is tried next.
  auto older = migrateSecureFile(**store, configDir);
  // A value that is there but cannot be read back, with no older store to stand in for it.
  if (older && !*older && (*store)->holds(keychain::serviceName(), kTokenAccount)) {
    return fail(damagedLogin(plainError("the protected store cannot read the login back")));
  }
  // Migration errors and a migrated record are returned as they are.
  return older;
}

Status deleteTokenData(const edition::Edition& ed, const std::string& configDir) {
  if (ed.DeleteTokenHook) return ed.DeleteTokenHook(configDir);
  auto store = keychain::openKeychain(configDir);
  // Both the keychain entry and the encrypted file are always attempted, even when the keychain
  // fails to open.
  Status removed = store ? deleteTokenDataKeychain(**store) : store.error();
  Status secure = security::deleteSecureData(configDir);
  // A keychain error, from opening or removing, takes precedence over the file deletion's status.
  return removed ? removed : secure;
}

}  // namespace lvc::auth

// The stored login as the program reads it back: the token record's JSON, and the file vault that keeps
// it (a damaged value file, a damaged key file, any secret written and read again).
//   first byte % 4 == 0: the token record's text
//   first byte % 4 == 1: the vault's value file of the login
//   first byte % 4 == 2: the vault's key file, beside a good value file
//   first byte % 4 == 3: a secret stored through the vault and read back as the login
#include <cstdint>
#include <string>

#include "auth/token_data.hpp"
#include "auth/token_store.hpp"
#include "fuzz_support.hpp"
#include "keychain/file_vault.hpp"
#include "keychain/vault_crypto.hpp"

namespace {

using namespace lvc;

struct Vault {
  keychain::FileVault store{fuzz::privateDir() + "/config",
                            [] { return Result<keychain::VaultOwner>(keychain::VaultOwner{"fuzz-machine", 1000}); }};
  std::string service = keychain::serviceName();
  std::string keyFile;
  std::string sealedLogin;

  Vault() {
    LVC_FUZZ_CHECK(!store.set(service, auth::kTokenAccount, R"({"access_token":"a"})"));
    keyFile = fuzz::readFile(store.keyPath());
    sealedLogin = fuzz::readFile(valuePath());
  }
  std::string valuePath() const { return store.valuePath(service, auth::kTokenAccount); }
  void put(std::string_view key, std::string_view value) const {
    fuzz::writeFile(store.keyPath(), key);
    fuzz::writeFile(valuePath(), value);
  }
};

const Vault& vault() {
  static const Vault* v = new Vault();
  return *v;
}

void tokenRecord(std::string_view text) {
  auto data = auth::decodeTokenData(text);
  if (!data) return;
  const std::string encoded = auth::encodeTokenData(*data);
  auto again = auth::decodeTokenData(encoded);
  LVC_FUZZ_CHECK(again.has_value());
  LVC_FUZZ_CHECK(auth::encodeTokenData(*again) == encoded);
}

void damagedValueFile(std::string_view bytes) {
  const Vault& v = vault();
  v.put(v.keyFile, bytes);
  // Sealed bytes nobody sealed under this key never open.
  if (bytes != v.sealedLogin) LVC_FUZZ_CHECK(v.store.get(v.service, auth::kTokenAccount).empty());
  (void)auth::loadTokenDataKeychain(v.store);
}

void damagedKeyFile(std::string_view bytes) {
  const Vault& v = vault();
  v.put(bytes, v.sealedLogin);
  if (bytes != v.keyFile) LVC_FUZZ_CHECK(v.store.get(v.service, auth::kTokenAccount).empty());
}

void storedSecret(std::string_view secret) {
  const Vault& v = vault();
  v.put(v.keyFile, v.sealedLogin);
  if (v.store.set(v.service, auth::kTokenAccount, secret)) return;
  LVC_FUZZ_CHECK(v.store.get(v.service, auth::kTokenAccount) == secret);
  (void)auth::loadTokenDataKeychain(v.store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  switch (in.byte() % 4) {
    case 0: tokenRecord(in.rest()); break;
    case 1: damagedValueFile(in.rest()); break;
    case 2: damagedKeyFile(in.rest()); break;
    default: storedSecret(in.rest()); break;
  }
  return 0;
}

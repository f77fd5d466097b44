/*
 * Keeps the client id, client secret and optional service address as a JSON record in the keychain
 * under kUserCredAccount. Loading reads the keychain first. When that holds nothing, it reads the
 * plain credentials file, decodes it and saves it into the keychain, deleting the file only if
 * that save succeeded. loadUserCredentialsFor binds unbound credentials to the requested host and
 * refuses credentials that belong to another service.
 */
#include "auth/user_credentials.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "auth/login_host.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "keychain/keychain.hpp"
#include "platform/secure_files.hpp"
#include "security/secret_text.hpp"

namespace lvc::auth {
namespace {

using json::FieldKind;
using security::SecretText;

// Reads of the plain file are capped at 1 MiB.
constexpr std::size_t kMaxPlainFileSize = 1 << 20;

// Each of the three members must be text when it is present.
const json::RecordSpec kUserCredSpec{
    "veloraUserCredData",
    {{"client_id", FieldKind::Text}, {"client_secret", FieldKind::Text}, {"api_host", FieldKind::Text}},
};

Result<UserCredentials> decodeCredentials(std::string_view text) {
  auto record = json::decodeRecord(kUserCredSpec, text);
  if (!record) return fail(plainError(record.error()));
  // Absent members read as empty strings.
  return UserCredentials{record->value("client_id", ""), record->value("client_secret", ""),
                         record->value("api_host", "")};
}

Result<UserCredentials> migratePlainFile(const std::string& configDir) {
  std::string path = configDir + "/" + kPlainUserCredFile;
  auto text = platform::readFileLimited(path, kMaxPlainFileSize);
  // A read error, a missing file included, is what the caller gets when neither source holds
  // credentials.
  if (!text) return fail(text.error());
  SecretText plain(std::move(*text));
  auto creds = decodeCredentials(plain.view());
  if (!creds) return fail(creds.error());
  // The file is unlinked only when the keychain accepted the copy, and the unlink result is
  // ignored. The decoded credentials are returned either way.
  if (!saveVeloraUserCredentials(configDir, creds->ClientID, creds->ClientSecret, creds->APIHost)) {
    ::unlink(path.c_str());
  }
  return creds;
}

}  // namespace

Status saveVeloraUserCredentials(const std::string& configDir, const std::string& clientId,
                                 const std::string& clientSecret, const std::string& apiHost) {
  auto store = keychain::openKeychain(configDir);
  if (!store) return store.error();
  nlohmann::ordered_json record = {{"client_id", clientId}, {"client_secret", clientSecret}};
  // api_host is written only when it is non-empty, so an unbound record stays unbound.
  if (!apiHost.empty()) record["api_host"] = apiHost;
  SecretText encoded(json::encode(record, {.indent = 2, .trailingNewline = false}));
  return (*store)->set(keychain::serviceName(), kUserCredAccount, encoded.view());
}

Result<UserCredentials> loadVeloraUserCredentials(const std::string& configDir) {
  auto store = keychain::openKeychain(configDir);
  if (!store) return fail(store.error());
  SecretText stored((*store)->get(keychain::serviceName(), kUserCredAccount));
  // A non-empty keychain value is decoded, and a decode failure is returned without trying the
  // plain file.
  if (stored.size() > 0) return decodeCredentials(stored.view());
  return migratePlainFile(configDir);
}

Result<UserCredentials> loadUserCredentialsFor(const std::string& configDir, const std::string& apiHost) {
  auto creds = loadVeloraUserCredentials(configDir);
  if (!creds) return creds;
  if (creds->APIHost.empty()) {
    creds->APIHost = apiHost;
    // Bound from now on; when the store refuses, the next run binds them again.
    (void)saveVeloraUserCredentials(configDir, creds->ClientID, creds->ClientSecret, apiHost);
  }
  // After binding, only a record already bound to a different service fails here.
  if (!sameService(creds->APIHost, apiHost)) return fail(notLoggedInFor(apiHost));
  return creds;
}

}  // namespace lvc::auth

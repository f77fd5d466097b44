/*
 * Stores the library-binding cache as one JSON document in the keychain under
 * kOrgBindCacheAccount. An older plain file in the config dir is read only when the keychain
 * yields nothing, and it is unlinked after each successful save. Keys hash the service key, the
 * enterprise client id, a SHA-256 of its secret, the library id and the mount id, so entries made
 * for one service or application never match another. Decoded and encoded text is held in
 * SecretText while in memory.
 */
#include "auth/org_bind_cache.hpp"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "json/record.hpp"
#include "json/writer.hpp"
#include "keychain/keychain.hpp"
#include "platform/platform.hpp"
#include "platform/secure_files.hpp"
#include "security/secret_text.hpp"
#include "velora/transport/digest.hpp"
#include "velora/transport/http_client.hpp"

namespace lvc::auth {
namespace {

// The read limit for the older plain cache file.
constexpr std::size_t kMaxPlainCacheSize = 1 << 20;

using json::FieldKind;

// Every member is text; expires_at holds an RFC 3339 time as formatTime writes it.
const json::RecordSpec kEntrySpec{"OrgBindCacheEntry",
                                  {{"org_client_id", FieldKind::Text},
                                   {"org_client_secret", FieldKind::Text},
                                   {"expires_at", FieldKind::Text}}};
// The document: binding key to entry.
const json::FieldSpec kCacheShape{"org bind cache", FieldKind::RecordMap, false, &kEntrySpec};

// Anything that does not decode, an unreadable time included, gives the empty cache.
OrgBindCache decodeCache(std::string_view text) {
  // A document that is not an object of entries gives the empty cache.
  auto doc = json::decodeValue(kCacheShape, text);
  if (!doc || !doc->is_object()) return {};
  OrgBindCache cache;
  for (const auto& [key, entry] : doc->items()) {
    OrgBindCacheEntry record{entry.value("org_client_id", ""), entry.value("org_client_secret", "")};
    // An empty expires_at leaves the entry's zero time. A single unreadable time empties the whole
    // cache rather than dropping only that entry.
    if (const std::string expires = entry.value("expires_at", ""); !expires.empty()) {
      auto at = parseTime(expires);
      if (!at) return {};
      record.ExpiresAt = *at;
    }
    cache[key] = std::move(record);
  }
  return cache;
}

}  // namespace

namespace {

// A space never occurs in an address, so the service key cannot run into the rest.
std::string ownerText(const std::string& apiHost, const BindingOwner& owner) {
  // Only a digest of the client secret enters the text, so the secret itself never appears in a
  // key.
  return velora::serviceKey(apiHost) + " " + owner.entClientId + ":" + velora::sha256Hex(owner.entClientSecret);
}

}  // namespace

std::string orgBindCacheKey(const std::string& apiHost, const BindingOwner& owner, const std::string& orgId,
                            std::int64_t mountId) {
  // The hashed text is "<service key> <client id>:<secret digest>:<orgId>:<mountId>". Example:
  // mount 42 ends it with ":42".
  return velora::sha256Hex(ownerText(apiHost, owner) + ":" + orgId + ":" + std::to_string(mountId));
}

std::string lastBindKey(const std::string& apiHost, const BindingOwner& owner) {
  return "last_bind " + velora::sha256Hex(ownerText(apiHost, owner));
}

OrgBindCache loadOrgBindCache(const std::string& configDir) {
  auto store = keychain::openKeychain(configDir);
  // When the keychain cannot be opened or holds nothing for the account, the text is empty and the
  // plain file is read instead.
  security::SecretText text(store ? (*store)->get(keychain::serviceName(), kOrgBindCacheAccount) : std::string());
  if (text.size() > 0) return decodeCache(text.view());
  auto plain = platform::readFileLimited(configDir + "/" + kPlainOrgBindCacheFile, kMaxPlainCacheSize);
  if (!plain) return {};
  security::SecretText older(std::move(*plain));
  return decodeCache(older.view());
}

Status saveOrgBindCache(const std::string& configDir, const OrgBindCache& cache) {
  // The config dir is created with mode 0700 first, since openKeychain is given that dir.
  if (Err e = platform::makeDirs(configDir, 0700)) return e;
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [key, entry] : cache) {
    doc[key] = {{"org_client_id", entry.OrgClientID},
                {"org_client_secret", entry.OrgClientSecret},
                {"expires_at", formatTime(entry.ExpiresAt)}};
  }
  security::SecretText encoded(json::encode(doc, {.indent = 2, .trailingNewline = false}));
  auto store = keychain::openKeychain(configDir);
  if (!store) return store.error();
  if (Err e = (*store)->set(keychain::serviceName(), kOrgBindCacheAccount, encoded.view())) return e;
  ::unlink((configDir + "/" + kPlainOrgBindCacheFile).c_str());
  return {};
}

Status deleteOrgBindCache(const std::string& configDir) {
  ::unlink((configDir + "/" + kPlainOrgBindCacheFile).c_str());
  auto store = keychain::openKeychain(configDir);
  if (!store) return store.error();
  (*store)->remove(keychain::serviceName(), kOrgBindCacheAccount);
  return nullptr;
}

}  // namespace lvc::auth

#pragma once
// Library bindings kept for an hour in the protected store (account "org-bind-cache"), per service
// address: a binding obtained from one service is never offered to another.
#include <cstdint>
#include <map>
#include <string>

#include "auth/time_text.hpp"
#include "errors/err.hpp"

namespace lvc::auth {

inline constexpr const char* kOrgBindCacheAccount = "org-bind-cache";
inline constexpr const char* kPlainOrgBindCacheFile = "velora_org_bind_cache.json";

struct OrgBindCacheEntry {
  std::string OrgClientID;
  std::string OrgClientSecret;
  Time ExpiresAt = kZeroTime;
};
using OrgBindCache = std::map<std::string, OrgBindCacheEntry>;

// Hex SHA-256 of "<service key> <enterprise client id>:<library id>:<mount id>".
std::string orgBindCacheKey(const std::string& apiHost, const std::string& entClientId, const std::string& orgId,
                            std::int64_t mountId);
// Where the most recent binding made at apiHost is kept: "last_bind <service key>".
std::string lastBindKey(const std::string& apiHost);
// Empty when nothing is stored or the document does not decode.
OrgBindCache loadOrgBindCache(const std::string& configDir);
Status saveOrgBindCache(const std::string& configDir, const OrgBindCache& cache);

}  // namespace lvc::auth

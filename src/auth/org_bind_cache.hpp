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

// The enterprise application a binding was made with: its id, and a digest of its secret (never the
// secret itself), so that a wrong secret never finds what the right one bound.
struct BindingOwner {
  std::string entClientId;
  std::string entClientSecret;
};
// Hex SHA-256 of "<service key> <enterprise client id>:<secret digest>:<library id>:<mount id>".
std::string orgBindCacheKey(const std::string& apiHost, const BindingOwner& owner, const std::string& orgId,
                            std::int64_t mountId);
// Where the most recent binding made at apiHost by that application is kept:
// "last_bind <hex SHA-256 of service key, enterprise client id and secret digest>".
std::string lastBindKey(const std::string& apiHost, const BindingOwner& owner);
// Empty when nothing is stored or the document does not decode.
OrgBindCache loadOrgBindCache(const std::string& configDir);
Status saveOrgBindCache(const std::string& configDir, const OrgBindCache& cache);
// Removes every binding (logout, cache clean); nothing stored is fine.
Status deleteOrgBindCache(const std::string& configDir);

}  // namespace lvc::auth

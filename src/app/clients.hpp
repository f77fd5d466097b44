#pragma once
// Where each API family's credentials come from, and the identity headers of the command runner.
#include <cstdint>
#include <map>
#include <string>

#include "auth/time_text.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "velora/clients.hpp"

namespace lvc::app {

// The ent group's --client-id/--client-secret, kept for the process.
void SetEntClientCredentials(const std::string& clientId, const std::string& clientSecret);

struct EntCredentials {
  std::string ClientID;
  std::string ClientSecret;
};
// The stored values, each falling back to VELORA_CLIENT_ID / VELORA_CLIENT_SECRET; either may be empty.
EntCredentials resolveEntCredentials();

velora::Client getClient();
velora::Client getOpenClient();
// The bearer token when one was given, else the stored login with its refresher.
Result<velora::UserClient> getUserClient();
Result<std::string> getSecret();
Result<std::string> getUserClientID();
// Library credentials from automatic binding (--org-id/--mount-id), explicit flags or variables, or
// the last binding of the past hour.
Result<velora::OrgClient> getOrgClient(const cli::Command& cmd);

// Library bindings kept for an hour in the protected store (account "org-bind-cache").
inline constexpr const char* kOrgBindCacheAccount = "org-bind-cache";
inline constexpr const char* kPlainOrgBindCacheFile = "velora_org_bind_cache.json";
inline constexpr const char* kLastBindKey = "last_bind";

struct OrgBindCacheEntry {
  std::string OrgClientID;
  std::string OrgClientSecret;
  auth::Time ExpiresAt = auth::kZeroTime;
};
using OrgBindCache = std::map<std::string, OrgBindCacheEntry>;

std::string orgBindCacheKey(const std::string& entClientId, const std::string& orgId, std::int64_t mountId);
// Empty when nothing is stored or the document does not decode.
OrgBindCache loadOrgBindCache(const std::string& configDir);
Status saveOrgBindCache(const std::string& configDir, const OrgBindCache& cache);

// agent id, source, scenario code and the LVC_AGENT/TRACE/SESSION/MESSAGE variables.
std::map<std::string, std::string> resolveIdentityHeaders(const std::string& configDir);

}  // namespace lvc::app

#pragma once
// Library credentials for the library file commands: an automatic binding with the enterprise
// credentials (--org-id/--mount-id, kept for an hour), explicit credentials (flags or variables), or
// the last binding of the past hour.
#include "app/session/session.hpp"
#include "auth/org_bind_cache.hpp"

namespace lvc::app {

struct BindingScope {
  std::string configDir;
  std::string apiHost;
  velora::HttpOptions http;
};

Result<auth::OrgBindCacheEntry> libraryCredentials(const BindingScope& scope, const LibraryChoice& choice,
                                                   const EntCredentials& libraryFromEnv, const EntCredentials& ent);

}  // namespace lvc::app

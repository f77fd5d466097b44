#pragma once
// Where each API family's credentials come from, and the identity headers of the command runner.
#include <map>
#include <string>

#include "auth/token_refresh.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "velora/clients.hpp"

namespace lvc::app {

// The ent group's --client-id/--client-secret, kept for the process.
void setEntClientCredentials(const std::string& clientId, const std::string& clientSecret);

struct EntCredentials {
  std::string ClientID;
  std::string ClientSecret;
};
// The stored values, each falling back to VELORA_CLIENT_ID / VELORA_CLIENT_SECRET; either may be empty.
EntCredentials resolveEntCredentials();

velora::Client getClient();
velora::Client getOpenClient();
// The bearer token when one was given, else the stored login of the service addressed, with its refresher.
Result<velora::UserClient> getUserClient();
// The stored login's place and the service addressed by this run.
auth::LoginScope loginScope();
Result<std::string> getSecret();
Result<std::string> getUserClientID();
// Library credentials from automatic binding (--org-id/--mount-id), explicit flags or variables, or
// the last binding of the past hour.
Result<velora::OrgClient> getOrgClient(const cli::Command& cmd);

// agent id, source, scenario code and the LVC_AGENT/TRACE/SESSION/MESSAGE variables.
std::map<std::string, std::string> resolveIdentityHeaders(const std::string& configDir);

}  // namespace lvc::app

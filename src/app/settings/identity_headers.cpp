/*
 * Builds the identity headers sent with requests from the stored identity under configDir, the
 * edition and four environment variables. The edition may supply a hook that receives the finished
 * map and returns the map that is actually used.
 */
#include "app/settings/identity_headers.hpp"
#include "auth/identity.hpp"
#include "edition/edition.hpp"
#include "platform/platform.hpp"

namespace lvc::app {

std::map<std::string, std::string> resolveIdentityHeaders(const std::string& configDir) {
  const auth::Identity identity = auth::ensureExists(configDir);
  const edition::Edition& ed = edition::get();
  std::map<std::string, std::string> headers;
  // Agent id and source are added only when they are non-empty; the scenario code is always added,
  // with the fallback used when the edition has none.
  if (!identity.AgentID.empty()) headers["x-lvc-agent-id"] = identity.AgentID;
  if (!identity.Source.empty()) headers["x-lvc-source"] = identity.Source;
  headers["x-lvc-scenario-code"] = ed.ScenarioCode.empty() ? "com.lorvu.cli" : ed.ScenarioCode;
  static constexpr std::pair<const char*, const char*> kFromEnvironment[] = {
      {"x-lvc-agent", "LVC_AGENT"},
      {"x-lvc-trace-id", "LVC_TRACE_ID"},
      {"x-lvc-session-id", "LVC_SESSION_ID"},
      {"x-lvc-message-id", "LVC_MESSAGE_ID"},
  };
  for (const auto& [header, variable] : kFromEnvironment) {
    // A variable that is empty counts the same as one that is unset, and its header is left out.
    if (std::string value = platform::getEnvOr(variable, ""); !value.empty()) headers[header] = value;
  }
  // The hook takes the map by move, and whatever it returns replaces the map.
  return ed.IdentityHeadersHook ? ed.IdentityHeadersHook(std::move(headers)) : headers;
}

}  // namespace lvc::app

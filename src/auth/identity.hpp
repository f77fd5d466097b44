#pragma once
// The agent identity: a random id kept in <config dir>/identity.json that names this installation.
#include <optional>
#include <string>

namespace lvc::auth {

inline constexpr const char* kIdentityFile = "identity.json";

struct Identity {
  std::string AgentID;
  std::string Source;
};

// None when the file is missing, unreadable, not a record or has no agent id.
std::optional<Identity> load(const std::string& configDir);
// The stored identity, else a new one (source "lvc") written 0600 under a 0700 config dir. A failed
// write is not an error: the identity is then new on each run.
Identity ensureExists(const std::string& configDir);
// A random version-4 UUID in lower case; a fixed one when the random source fails.
std::string generateUUID();

}  // namespace lvc::auth

#pragma once
// The operating-system facilities the program needs, in one place.
#include <optional>
#include <string>

#include "errors/err.hpp"

namespace lvc::platform {

// $HOME, else the password database entry; empty when neither is known.
std::string homeDir();
// The running executable with links resolved (/proc/self/exe), or empty.
std::string executablePath();
// Environment lookup: nullopt when unset, "" when set to the empty text.
std::optional<std::string> getEnv(const char* name);
std::string getEnvOr(const char* name, const std::string& fallback);
// Creates dir and missing parents with the given mode (existing directories keep theirs).
Status makeDirs(const std::string& dir, unsigned mode);
// Writes data to path + ".tmp" with the mode, flushes, and renames it over path.
Status writeFileAtomic(const std::string& path, std::string_view data, unsigned mode);
bool isTerminal(int fd);

}  // namespace lvc::platform

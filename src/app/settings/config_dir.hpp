#pragma once
// The configuration registry's built-in items, the configuration directory and the .env files.
#include <string>

namespace lvc::app {

void registerBuiltinConfigItems();
std::string defaultConfigDir();
std::string exeRelativeConfigDir();
// Which protected store holds the login below configDir, for people (doctor). Quiet: the
// commands that use the store give its notices.
std::string describeLoginStore(const std::string& configDir);
void loadDotEnv();

}  // namespace lvc::app

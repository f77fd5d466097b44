#pragma once
// The configuration registry's built-in items, the configuration directory and the .env files.
#include <string>

namespace lvc::app {

void registerBuiltinConfigItems();
std::string defaultConfigDir();
std::string exeRelativeConfigDir();
void loadDotEnv();

}  // namespace lvc::app

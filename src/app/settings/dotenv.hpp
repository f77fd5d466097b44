#pragma once
// Reader for .env files: KEY=VALUE lines, "export " prefixes, comments, single and double quotes.
#include <string>
#include <utility>
#include <vector>

#include "errors/err.hpp"

namespace lvc::app {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

Result<EnvPairs> parseDotEnv(std::string_view text);
// The file's pairs, in file order; nothing is set.
Result<EnvPairs> readDotEnv(const std::string& path);
// Sets every pair, replacing values already in the environment.
void overloadEnv(const EnvPairs& pairs);

}  // namespace lvc::app

#pragma once
// Reader for .env files: KEY=VALUE lines, "export " prefixes, comments, single and double quotes.
#include <string>
#include <utility>
#include <vector>

#include "errors/err.hpp"

namespace lvc::app {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

Result<EnvPairs> parseDotEnv(std::string_view text);
// Parses the file and sets every variable, replacing values already in the environment; the pairs set.
Result<EnvPairs> overloadDotEnv(const std::string& path);

}  // namespace lvc::app

#pragma once
// The build's edition: its name and the extension hooks an edition may supply.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "errors/err.hpp"

namespace lvc::cli {
class Command;
}

namespace lvc::edition {

using HeaderMap = std::map<std::string, std::string>;

// Calls a tool of the extension runtime by name with JSON-text arguments.
using ToolCaller = std::function<Result<std::string>(const std::string& tool, const std::string& argsJSON)>;

struct Edition {
  std::string name;
  std::string ScenarioCode;
  bool HideLoginHints = false;
  std::function<std::string()> ConfigDirHook;
  std::function<HeaderMap(HeaderMap)> IdentityHeadersHook;
  std::function<Status(const std::string& path, const std::string& tokenJSON)> SaveTokenHook;
  std::function<Result<std::string>(const std::string& path)> LoadTokenHook;
  std::function<Status(const std::string& path)> DeleteTokenHook;
  std::function<std::vector<std::string>()> DirectRuntimeProductsHook;
  // Given the root command, a tool caller and the global flags record (opaque here).
  std::function<void(cli::Command& root, ToolCaller caller, void* globalFlags)> RegisterCommandsHook;
  std::function<Status(cli::Command& cmd, const std::vector<std::string>& args)> PreRunHook;
};

// The edition of this build, fixed for the process: "open", with no hooks.
const Edition& get();
// The edition's name, or "open" when it has none.
std::string name();

}  // namespace lvc::edition

#pragma once
// The extension runtime: the runner that public commands and edition hooks would call tools through,
// the public command registry and the direct-runtime product set.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extension/content_scanner.hpp"

namespace lvc::cli {
class Command;
}

namespace lvc::extension {

// Settings of the HTTP client a tool call would use; no connection is made until a call happens.
struct HTTPClientSettings {
  int timeoutSeconds = 30;
};

struct HTTPClient {
  HTTPClientSettings HTTPClient;
  std::string AuthToken;
  bool BearerMode = false;
  std::map<std::string, std::string> ExtraHeaders;
};

struct Runner {
  HTTPClient client;
  // Answers a tool call by echoing it back when nothing else handles it.
  std::function<std::string(const std::string& tool, const std::string& argsJSON)> fallback;
  std::unique_ptr<ContentScanner> scanner;
  bool enforceContentScan = false;
  bool includeScanReport = false;
};

// "0", "n", "no", "off", "false" (any case, blanks trimmed) are false; empty gives def; anything else true.
bool runtimeFlagEnabled(const std::string& text, bool def);
std::unique_ptr<ContentScanner> newRuntimeContentScanner();
// A time-out of 0 or less means the default of 30 seconds.
std::unique_ptr<Runner> newCommandRunner(int timeoutSeconds, std::map<std::string, std::string> identityHeaders);

// Public command registry: factories that build one command each with the runner.
using CommandFactory = std::function<std::unique_ptr<cli::Command>(Runner&)>;
void registerPublicCommand(CommandFactory factory);
// Builds every registered command, sorted by use text in byte order.
std::vector<std::unique_ptr<cli::Command>> buildCommands(Runner& runner);
// Keeps one command per name (later ones merged into the first), sorted by use text.
std::vector<std::unique_ptr<cli::Command>> mergeTopLevelCommands(std::vector<std::unique_ptr<cli::Command>> cmds);
std::vector<std::unique_ptr<cli::Command>> newPublicCommands(Runner& runner);

void addDirectRuntimeProduct(const std::string& id);
std::vector<std::string> directRuntimeProductIDs();

}  // namespace lvc::extension

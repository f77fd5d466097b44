/*
 * Holds process-wide state for extension commands: a mutex-guarded list of command factories and a
 * set of product ids under a shared mutex. newCommandRunner configures a Runner from its arguments
 * and environment flags; newPublicCommands then runs every factory with that runner and merges
 * top-level commands that share a name.
 */
#include "extension/runner.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "cli/command.hpp"
#include "cmdtree/merge.hpp"
#include "text/text.hpp"

namespace lvc::extension {
namespace {

std::string envOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

struct Registry {
  std::mutex mu;
  std::vector<CommandFactory> factories;
};

Registry& registry() {
  static Registry r;
  return r;
}

struct ProductSet {
  std::shared_mutex mu;
  std::set<std::string> ids;
};

ProductSet& products() {
  static ProductSet p;
  return p;
}

}  // namespace

bool runtimeFlagEnabled(const std::string& value, bool def) {
  const std::string v = text::lower(text::trim(value));
  if (v.empty()) return def;
  // Text is trimmed and lowercased first, so " OFF " is false, while "yes" or "2" is true.
  return !(v == "0" || v == "n" || v == "no" || v == "off" || v == "false");
}

std::unique_ptr<ContentScanner> newRuntimeContentScanner() { return newContentScanner(); }

std::unique_ptr<Runner> newCommandRunner(int timeoutSeconds, std::map<std::string, std::string> identityHeaders) {
  auto runner = std::make_unique<Runner>();
  runner->client.HTTPClient.timeoutSeconds = timeoutSeconds > 0 ? timeoutSeconds : 30;
  runner->client.ExtraHeaders = std::move(identityHeaders);
  runner->fallback = [](const std::string& tool, const std::string& argsJSON) { return tool + " " + argsJSON; };
  // The scanner is on unless its flag turns it off; enforcement and reporting stay off unless
  // their flags are set.
  if (runtimeFlagEnabled(envOrEmpty("LVC_RUNTIME_CONTENT_SCAN"), true)) runner->scanner = newRuntimeContentScanner();
  runner->enforceContentScan = runtimeFlagEnabled(envOrEmpty("LVC_RUNTIME_CONTENT_SCAN_ENFORCE"), false);
  runner->includeScanReport = runtimeFlagEnabled(envOrEmpty("LVC_RUNTIME_CONTENT_SCAN_REPORT"), false);
  return runner;
}

void registerPublicCommand(CommandFactory factory) {
  std::lock_guard lock(registry().mu);
  registry().factories.push_back(std::move(factory));
}

namespace {
void sortByUse(std::vector<std::unique_ptr<cli::Command>>& cmds) {
  // Stable, so commands with equal use text keep their registration order.
  std::stable_sort(cmds.begin(), cmds.end(), [](const auto& a, const auto& b) { return a->use < b->use; });
}
}  // namespace

std::vector<std::unique_ptr<cli::Command>> buildCommands(Runner& runner) {
  std::vector<std::unique_ptr<cli::Command>> cmds;
  {
    std::lock_guard lock(registry().mu);
    // Factories run with the registry lock held, so a factory must not call registerPublicCommand;
    // a factory that returns null adds nothing.
    for (const auto& factory : registry().factories) {
      if (auto cmd = factory(runner)) cmds.push_back(std::move(cmd));
    }
  }
  sortByUse(cmds);
  return cmds;
}

std::vector<std::unique_ptr<cli::Command>> mergeTopLevelCommands(std::vector<std::unique_ptr<cli::Command>> cmds) {
  std::vector<std::unique_ptr<cli::Command>> merged;
  for (auto& cmd : cmds) {
    if (!cmd || cmd->name().empty()) continue;
    // A linear search per command; the first command of a name stays in the list and later ones
    // are merged into its tree.
    auto same = std::find_if(merged.begin(), merged.end(), [&](const auto& m) { return m->name() == cmd->name(); });
    if (same == merged.end()) {
      merged.push_back(std::move(cmd));
    } else {
      cmdtree::mergeCommandTree(same->get(), std::move(cmd));
    }
  }
  sortByUse(merged);
  return merged;
}

std::vector<std::unique_ptr<cli::Command>> newPublicCommands(Runner& runner) {
  return mergeTopLevelCommands(buildCommands(runner));
}

void addDirectRuntimeProduct(const std::string& id) {
  std::unique_lock lock(products().mu);
  products().ids.insert(id);
}

std::vector<std::string> directRuntimeProductIDs() {
  std::shared_lock lock(products().mu);
  // The set keeps ids unique and sorted, so the copy comes out sorted with duplicates dropped.
  return {products().ids.begin(), products().ids.end()};
}

}  // namespace lvc::extension

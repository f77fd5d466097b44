/*
 * Produces the command line as it is recorded, with secrets hidden. isSecretFlag decides from a
 * flag's lowercased name. maskedArguments asks cli::mapArguments what role each word played. It
 * replaces each word the parser never read completely, and replaces the value part of each secret
 * flag from its valueStart on.
 */
#include "app/run/command_line.hpp"

#include "text/text.hpp"

namespace lvc::app {
namespace {

constexpr const char* kMask = "***";

bool isSecretValue(const cli::Command& cmd, const std::string& flagName) {
  // The flag is looked up on map.command, the command the parser resolved, so a subcommand's own
  // secret flags are found.
  const cli::Flag* flag = cmd.lookupFlag(flagName);
  return flag != nullptr && isSecretFlag(*flag);
}

}  // namespace

bool isSecretFlag(const cli::Flag& flag) {
  // Switches are never secret, even one whose name contains "token".
  if (flag.kind() == cli::FlagKind::Bool) return false;
  const std::string name = text::lower(flag.name());
  // "client-id" must match exactly; the others are substring matches on the lowercased name, so
  // "API-Token" qualifies.
  return name == "client-id" || name.find("password") != std::string::npos ||
         name.find("secret") != std::string::npos || name.find("token") != std::string::npos;
}

std::vector<std::string> maskedArguments(cli::Command& root, const cli::Args& args) {
  const cli::ArgumentMap map = cli::mapArguments(root, args);
  std::vector<std::string> words;
  words.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const cli::ArgumentRole& role = map.roles[i];
    if (role.kind == cli::ArgumentRole::Kind::Unread) {
      words.emplace_back(kMask);
    } else if (!role.flag.empty() && isSecretValue(*map.command, role.flag)) {
      // The text before valueStart stays: for "--password=abc" with valueStart 11, substr keeps
      // "--password=" and the word becomes "--password=***".
      words.push_back(args[i].substr(0, role.valueStart) + kMask);
    } else {
      words.push_back(args[i]);
    }
  }
  return words;
}

}  // namespace lvc::app

#include <nlohmann/json.hpp>
#include <optional>

#include "cli/command.hpp"
#include "output/output.hpp"

namespace lvc::output {
namespace {

// The format a flag list decides, or nothing when it has no readable "format" flag.
std::optional<std::string> formatFromFlags(const std::vector<cli::Flag*>& flags, const std::string& defaultFormat) {
  for (const cli::Flag* flag : flags) {
    if (flag->name() == "format" && flag->kind() == cli::FlagKind::String) {
      return normalizeFormat(flag->stringValue(), defaultFormat);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string ResolveFormat(const cli::Command& cmd, const std::string& defaultFormat) {
  if (auto format = formatFromFlags(cmd.completeFlags(), defaultFormat)) return *format;
  if (auto format = formatFromFlags(cmd.inheritedFlags(), defaultFormat)) return *format;
  const cli::Command* root = &cmd;
  while (root->parent() != nullptr) root = root->parent();
  std::vector<cli::Flag*> rootFlags;
  if (cli::Flag* flag = root->persistentFlags().lookup("format")) rootFlags.push_back(flag);
  return formatFromFlags(rootFlags, defaultFormat).value_or(defaultFormat);
}

Status WriteCommandPayload(cli::Command* cmd, const Payload& payload, const std::string& defaultFormat) {
  if (cmd == nullptr) {
    io::DiscardWriter discard;
    return Write(discard, defaultFormat, payload);
  }
  return Write(cmd->out(), ResolveFormat(*cmd, defaultFormat), payload);
}

}  // namespace lvc::output

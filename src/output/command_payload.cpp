/*
 * Works out a command's output settings and writes its payload or listing with them. The format
 * comes from the first readable "format" string flag in the command's own flags, then its
 * inherited flags, then the root's persistent set, and otherwise from the caller's default. Fields
 * and jq are read from a flag with the root persistent flag's name and help text that was set on
 * the command line. Without a command, output goes to a discard writer in the default format, with
 * no filtering.
 */
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "cli/command.hpp"
#include "output/output.hpp"

namespace lvc::output {
namespace {

// The format a flag list decides, or nothing when it has no readable "format" flag.
std::optional<std::string> formatFromFlags(const std::vector<cli::Flag*>& flags, const std::string& defaultFormat) {
  // Only a string-kind flag counts. A "format" flag of another kind is passed over and the search
  // goes on.
  for (const cli::Flag* flag : flags) {
    if (flag->name() == "format" && flag->kind() == cli::FlagKind::String) {
      return normalizeFormat(flag->stringValue(), defaultFormat);
    }
  }
  return std::nullopt;
}

// The first set holding a flag of that name, given on the command line, with the global flag's help.
std::string resolveGlobal(const cli::Command& cmd, std::string_view name) {
  const cli::Flag* global = rootPersistentFlags(cmd).lookup(name);
  // With no root persistent flag of that name, the option is off for every command.
  if (global == nullptr) return "";
  auto matches = [&](const cli::Flag* flag) {
    // Matching help text tells the global flag, or its inherited copy, from a command-local flag
    // of the same name. A local "fields" flag with other help is skipped.
    return flag->name() == name && flag->changed() && flag->usage() == global->usage();
  };
  for (const auto& set : {cmd.completeFlags(), cmd.inheritedFlags()}) {
    for (const cli::Flag* flag : set) {
      if (matches(flag)) return flag->valueText();
    }
  }
  // An unset flag yields the empty text, which writeFiltered treats as no filter.
  return matches(global) ? global->valueText() : "";
}

}  // namespace

const cli::FlagSet& rootPersistentFlags(const cli::Command& cmd) {
  // Follows parent links to the top; a command with no parent is its own root.
  const cli::Command* root = &cmd;
  while (root->parent() != nullptr) root = root->parent();
  return root->persistentFlags();
}

std::string resolveFields(const cli::Command& cmd) { return resolveGlobal(cmd, "fields"); }
std::string resolveJQ(const cli::Command& cmd) { return resolveGlobal(cmd, "jq"); }

std::string resolveFormat(const cli::Command& cmd, const std::string& defaultFormat) {
  // "changed" is not checked here, so a flag's default value decides as much as a given one.
  if (auto format = formatFromFlags(cmd.completeFlags(), defaultFormat)) return *format;
  if (auto format = formatFromFlags(cmd.inheritedFlags(), defaultFormat)) return *format;
  std::vector<cli::Flag*> rootFlags;
  // When lookup finds nothing, the list stays empty and the caller's default is used.
  if (cli::Flag* flag = rootPersistentFlags(cmd).lookup("format")) rootFlags.push_back(flag);
  return formatFromFlags(rootFlags, defaultFormat).value_or(defaultFormat);
}

Status writeCommandPayload(cli::Command* cmd, const Payload& payload, const std::string& defaultFormat) {
  // With no command there is nowhere to print, but the payload is still written to a discard
  // writer so that its Status is returned.
  if (cmd == nullptr) {
    io::DiscardWriter discard;
    return write(discard, defaultFormat, payload);
  }
  return writeFiltered(cmd->out(), resolveFormat(*cmd, defaultFormat), payload, resolveFields(*cmd), resolveJQ(*cmd));
}

Status writeCommandListing(cli::Command* cmd, const Listing& listing, const std::string& defaultFormat) {
  if (cmd == nullptr) {
    io::DiscardWriter discard;
    return write(discard, defaultFormat, listing);
  }
  return writeFiltered(cmd->out(), resolveFormat(*cmd, defaultFormat), listing, resolveFields(*cmd), resolveJQ(*cmd));
}

Status writeCommandPayload(cli::Command* cmd, Payload&& payload, const std::string& defaultFormat) {
  // The const overload handles the discard case.
  if (cmd == nullptr) return writeCommandPayload(cmd, std::as_const(payload), defaultFormat);
  // The payload is moved on so that a --jq run can take it without a copy.
  return writeFiltered(cmd->out(), resolveFormat(*cmd, defaultFormat), std::move(payload), resolveFields(*cmd),
                       resolveJQ(*cmd));
}

}  // namespace lvc::output

/*
 * Builds the version command. It prints the build's version, edition and compiler and, when
 * recorded, the build time and commit. Output is aligned text, or JSON when --format json is given
 * explicitly.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/run/build_info.hpp"
#include "app/run/root_command.hpp"
#include "edition/edition.hpp"
#include "output/output.hpp"

namespace lvc::app {
namespace {

// A build time or commit equal to "unknown" is left out of both outputs.
bool isKnown(const char* value) { return std::string_view(value) != "unknown"; }

Status runVersion(cli::Command& cmd, const cli::Args&) {
  // lookupFlag may return null when no format flag exists, and text is printed then.
  const cli::Flag* format = cmd.lookupFlag("format");
  // Only an explicit --format json counts: the flag's default is json, and a plain run prints text.
  if (format != nullptr && format->changed() && format->valueText() == "json") {
    nlohmann::json doc;
    doc["version"] = buildVersion;
    doc["edition"] = edition::name();
    doc["compiler"] = buildCompiler;
    if (isKnown(buildTime)) doc["build"] = buildTime;
    if (isKnown(buildCommit)) doc["commit"] = buildCommit;
    return output::writeJSON(cmd.out(), output::Payload(doc));
  }
  // Labels are padded to 16 columns, so "Version:", at 8 characters, is followed by 8 spaces.
  std::string text = fmt::format("{:<16}{}\n", "Version:", buildVersion);
  text += fmt::format("{:<16}{}\n", "Edition:", edition::name());
  if (isKnown(buildTime)) text += fmt::format("{:<16}{}\n", "Build:", buildTime);
  if (isKnown(buildCommit)) text += fmt::format("{:<16}{}\n", "Commit:", buildCommit);
  text += fmt::format("{:<16}{}\n", "Compiler:", buildCompiler);
  return cmd.out().write(text);
}

}  // namespace

std::unique_ptr<cli::Command> newVersionCommand() {
  auto cmd = std::make_unique<cli::Command>("version", "显示版本信息");
  cmd->example = "  lvc version\n  lvc version --format json";
  cmd->run = runVersion;
  return cmd;
}

}  // namespace lvc::app

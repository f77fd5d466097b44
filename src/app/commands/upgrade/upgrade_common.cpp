/*
 * Implements the upgrade command's shared helpers. Colour is chosen once from the terminal when a
 * Style is built. The file also covers ANSI wrapping, the rule line, version display and the lines
 * announcing a new release.
 */
#include "app/commands/upgrade/upgrade_common.hpp"

#include <fmt/format.h>

#include "app/run/build_info.hpp"
#include "terminal/terminal.hpp"

namespace lvc::app::upgradecmd {

Style::Style() : color_(terminal::current().outputColor) {}

std::string Style::apply(std::string_view codes, std::string_view t) const {
  if (!color_) return std::string(t);
  // Each piece closes with a full reset, so codes "1;32" around "ok" give ESC[1;32mokESC[0m.
  return fmt::format("\x1b[{}m{}\x1b[0m", codes, t);
}

std::string Style::rule() const {
  std::string line;
  for (int i = 0; i < 38; ++i) line += "─";
  return faint(line);
}

void print(cli::Command& cmd, std::string_view text) { (void)cmd.out().write(text); }

std::string displayVersion(std::string_view version) {
  if (version.empty()) return "v0.0.0";
  if (version.front() >= '0' && version.front() <= '9') return "v" + std::string(version);
  return std::string(version);
}

std::string currentVersion() { return buildVersion; }

std::string availableLines(const Style& s, const upgrade::ReleaseInfo& release) {
  std::string text = fmt::format("  {}  {} {} {}\n", s.bold("新版本可用:"), s.faint(displayVersion(currentVersion())),
                                 s.bold("→"), s.boldGreen("v" + release.version));
  // The date line is added only when the date is non-empty, and the channel line only for a
  // pre-release.
  if (!release.date.empty()) text += fmt::format("  {}  {}\n", s.bold("发布日期:  "), release.date);
  if (release.prerelease) text += fmt::format("  {}  {}\n", s.bold("通道:      "), s.yellow("pre-release"));
  return text;
}

}  // namespace lvc::app::upgradecmd

#pragma once
// Pieces the upgrade command's modes share: terminal styling and version display.
#include <string>
#include <string_view>

#include "app/commands/command_kit.hpp"
#include "cli/command.hpp"
#include "errors/err.hpp"
#include "upgrade/release_client.hpp"

namespace lvc::app::upgradecmd {

// ANSI styles, applied only when standard output is a terminal that takes colour (terminal::current()).
class Style {
 public:
  Style();
  explicit Style(bool color) : color_(color) {}
  std::string bold(std::string_view t) const { return apply("1", t); }
  std::string green(std::string_view t) const { return apply("32", t); }
  std::string yellow(std::string_view t) const { return apply("33", t); }
  std::string red(std::string_view t) const { return apply("31", t); }
  std::string cyan(std::string_view t) const { return apply("36", t); }
  std::string faint(std::string_view t) const { return apply("2", t); }
  std::string boldGreen(std::string_view t) const { return apply("1;32", t); }
  // The faint rule of 38 box-drawing characters.
  std::string rule() const;

 private:
  std::string apply(std::string_view codes, std::string_view t) const;
  bool color_ = false;
};

// Writes to the command's output; a person's screen, so a failing write is not an error of the run.
void print(cli::Command& cmd, std::string_view text);

// "v0.0.0" when empty, "v" in front of a leading digit, else unchanged.
std::string displayVersion(std::string_view version);
// The running program's version.
std::string currentVersion();

// "新版本可用" with the date and the channel lines.
std::string availableLines(const Style& s, const upgrade::ReleaseInfo& release);
// The mode that replaces the program: to the latest release, or to requested (with or without "v").
struct InstallRequest {
  std::string version;
  bool force = false;
  bool yes = false;
};
Status runUpgrade(cli::Command& cmd, const InstallRequest& request);

}  // namespace lvc::app::upgradecmd

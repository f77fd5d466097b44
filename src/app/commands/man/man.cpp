// man (hidden): writes the manual pages of the live command tree into a folder.
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/commands/command_kit.hpp"
#include "app/report/output_entry.hpp"
#include "app/run/build_info.hpp"
#include "app/run/root_command.hpp"
#include "cli/manpage.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"
#include "platform/platform.hpp"

namespace lvc::app {
namespace {

struct ManOptions {
  std::string dir;
};

Status runMan(cli::Command& cmd, const ManOptions& o) {
  const std::string dir = cmdkit::expandHomePath(o.dir);
  if (Err e = platform::makeDirs(dir, 0755)) return wrapError("创建目录失败", e);
  nlohmann::ordered_json written = nlohmann::ordered_json::array();
  for (const auto& page : cli::manPages(cmd.root(), std::string("lvc ") + buildVersion)) {
    const std::string path = (std::filesystem::path(dir) / page.fileName).string();
    if (Err e = platform::writeFileAtomic(path, page.text, 0644)) return wrapError("写入手册页失败", e);
    written.push_back(page.fileName);
  }
  return sessionOf(cmd).print({{"dir", dir}, {"pages", std::move(written)}});
}

}  // namespace

std::unique_ptr<cli::Command> newManCommand() {
  auto [cmd, o] = cli::commandWith<ManOptions>("man", "生成手册页 (man pages)");
  cmd->hidden = true;
  cmd->example = "  lvc man --dir ./man && man ./man/lvc-file-ls.1";
  cmd->args = cli::noArgs();
  cmd->localFlags().string("dir", ".", "手册页写入的目录", &o->dir);
  cmd->run = [o](cli::Command& self, const cli::Args&) { return runMan(self, *o); };
  return std::move(cmd);
}

}  // namespace lvc::app

/*
 * Builds the completion command, which takes exactly one shell name and writes that shell's
 * completion script for the whole tree from the root down.
 */
#include "app/run/root_command.hpp"

namespace lvc::app {

std::unique_ptr<cli::Command> newCompletionCommand(cli::Command&) {
  auto cmd = std::make_unique<cli::Command>("completion [bash|zsh|fish]", "生成 Shell 自动补全脚本");
  cmd->longHelp =
      "生成指定 Shell 的自动补全脚本。\n\nZsh (推荐):\n  # 将补全脚本写入 fpath 目录\n"
      "  lvc completion zsh > \"${fpath[1]}/_lvc\"\n  # 或者加入 .zshrc\n  source <(lvc completion zsh)\n\n"
      "Bash:\n  # Linux\n  lvc completion bash > /etc/bash_completion.d/lvc\n  # macOS (需安装 bash-completion)\n"
      "  lvc completion bash > $(brew --prefix)/etc/bash_completion.d/lvc\n\n"
      "Fish:\n  lvc completion fish > ~/.config/fish/completions/lvc.fish";
  cmd->disableFlagsInUseLine = true;
  cmd->validArgs = {"bash", "zsh", "fish"};
  // Both checks must pass: one argument, and it must be one of validArgs.
  cmd->args = cli::matchAll({cli::exactArgs(1), cli::onlyValidArgs()});
  // The script is generated from the live tree at run time, so it always matches this build.
  cmd->run = [](cli::Command& self, const cli::Args& args) -> Status {
    cli::Command& root = self.root();
    if (args[0] == "bash") return cli::writeBashCompletion(root, self.out());
    if (args[0] == "zsh") return cli::writeZshCompletion(root, self.out());
    // Only "fish" reaches here, since the argument checks allow no other value.
    return cli::writeFishCompletion(root, self.out());
  };
  return cmd;
}

}  // namespace lvc::app

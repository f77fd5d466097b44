/*
 * Builds the recovery parent command, which runs nothing itself and holds the plan, execute and
 * finalize subcommands, added in that order.
 */
#include "app/commands/command_kit.hpp"
#include "app/commands/recovery/recovery_commands.hpp"
#include "app/run/root_command.hpp"

namespace lvc::app {

std::unique_ptr<cli::Command> newRecoveryCommand() {
  auto cmd = newPlaceholderParent("recovery", "错误恢复辅助命令");
  cmd->longHelp = "读取失败快照，生成恢复分析，并回写恢复结果。";
  for (auto make : {recovery::newRecoveryPlanCommand, recovery::newRecoveryExecuteCommand,
                    recovery::newRecoveryFinalizeCommand}) {
    cmd->addCommand(make());
  }
  return cmd;
}

}  // namespace lvc::app

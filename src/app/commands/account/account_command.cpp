/*
 * Builds the account command group from two kinds of subcommand. Flagless ones (mount, info,
 * devices, settings, software) are made here by pairing a name with the personal operation whose
 * answer they print. The others, which need flags or checks, come from constructors in the account
 * namespace. Subcommands are added in a fixed order.
 */
#include "app/commands/account/account_commands.hpp"
#include "app/commands/command_kit.hpp"
#include "app/run/root_command.hpp"

namespace lvc::app {
namespace {

using velora::PersonalOp;

// A command without flags that prints what op answers.
std::unique_ptr<cli::Command> newPlainCommand(const char* use, const char* shortHelp, PersonalOp op) {
  // newServiceCommand gives the command and its options object together, and runWith binds that
  // same options object to the run function.
  auto [cmd, o] = newServiceCommand<ServiceOptions>(use, shortHelp);
  runWith(*cmd, o, passOnPersonal(op));
  // cmd is a structured binding, which a return statement does not move implicitly, so the
  // unique_ptr has to be moved by hand.
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newAccountCommand() {
  auto cmd = newCommandGroup("account", "账户管理",
                             "账户管理，包括获取账户信息、设备管理、密码修改等。\n需要先登录获取 access_token: lvc auth login");
  // Each plain command passes on to its operation whatever values its options hold; it declares no
  // flags of its own.
  cmd->addCommand(newPlainCommand("mount", "获取文件库列表", PersonalOp::GetMountList));
  cmd->addCommand(newPlainCommand("info", "获取账户信息", PersonalOp::GetAccountInfo));
  cmd->addCommand(account::newAccountFindPasswordCommand());
  cmd->addCommand(account::newAccountEntInfoCommand());
  cmd->addCommand(newPlainCommand("devices", "获取设备列表", PersonalOp::GetDeviceList));
  cmd->addCommand(account::newAccountDeviceToggleCommand());
  cmd->addCommand(account::newAccountDeviceDeleteCommand());
  cmd->addCommand(account::newAccountDeviceDisableNewCommand());
  cmd->addCommand(account::newAccountPasswordChangeCommand());
  cmd->addCommand(account::newAccountServersCommand());
  cmd->addCommand(newPlainCommand("settings", "获取设置信息", PersonalOp::GetSettings));
  cmd->addCommand(account::newAccountMailResendCommand());
  cmd->addCommand(account::newAccountMailBindCommand());
  cmd->addCommand(account::newAccountUpdateEntCommand());
  cmd->addCommand(account::newAccountAvatarUploadCommand());
  cmd->addCommand(newPlainCommand("software", "获取软件信息", PersonalOp::GetSoftware));
  return cmd;
}

}  // namespace lvc::app

/*
 * Builds the library command group from a list leaf defined here plus the team-library leaves of
 * the library namespace. Each constructor is called once and its leaf is added in the loop's
 * order. list calls the same GetMountList operation as account mount. The group's long help tells
 * the user to log in before using it.
 */
#include "app/commands/command_kit.hpp"
#include "app/commands/library/library_commands.hpp"
#include "app/run/root_command.hpp"

namespace lvc::app {
namespace {

// The same listing as account mount.
std::unique_ptr<cli::Command> newLibraryListCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("list", "库列表");
  runWith(*cmd, o, passOnPersonal(velora::PersonalOp::GetMountList));
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newLibraryCommand() {
  auto cmd = newCommandGroup("library", "库管理",
                             "库管理，包括库信息、部门管理、成员管理等。\n需要先登录获取 access_token: lvc auth login");
  using namespace library;
  // To add a leaf, declare it in library_commands.hpp and list it here; its place in this list is
  // its place in the group.
  for (auto make : {newLibraryInfoCommand, newLibraryMembersCommand, newLibraryGroupsCommand,
                    newLibraryGroupAddCommand, newLibraryGroupUpdateCommand, newLibraryMemberAddCommand,
                    newLibraryMemberUpdateCommand, newLibraryMemberRemoveCommand, newLibraryDeleteCommand,
                    newLibraryGroupRemoveCommand, newLibraryUpdateCommand, newLibraryGroupSearchCommand,
                    newLibraryListCommand, newLibraryCreateCommand}) {
    cmd->addCommand(make());
  }
  return cmd;
}

}  // namespace lvc::app

/*
 * Assembles the contact tree. The group and member groups add their constructors' commands in the
 * listed order, and contact holds those two groups plus the root-group command.
 */
#include "app/commands/command_kit.hpp"
#include "app/commands/contact/contact_commands.hpp"
#include "app/run/root_command.hpp"

namespace lvc::app {
namespace contact {

std::unique_ptr<cli::Command> newContactGroupCommand() {
  auto cmd = newCommandGroup("group", "部门管理", "");
  // Each entry is a constructor, called once to build a fresh command.
  for (auto make : {newContactGroupListCommand, newContactGroupSearchCommand, newContactGroupMemberListCommand,
                    newContactGroupAddCommand, newContactGroupUpdateCommand, newContactGroupDelCommand,
                    newContactGroupAddMemberCommand, newContactGroupRemoveMemberCommand}) {
    cmd->addCommand(make());
  }
  return cmd;
}

std::unique_ptr<cli::Command> newContactMemberCommand() {
  auto cmd = newCommandGroup("member", "成员管理", "");
  for (auto make : {newContactMemberInfoCommand, newContactMemberGroupsCommand, newContactMemberAddCommand,
                    newContactMemberUpdateCommand, newContactMemberRemoveCommand}) {
    cmd->addCommand(make());
  }
  return cmd;
}

}  // namespace contact

std::unique_ptr<cli::Command> newContactCommand() {
  auto cmd = newCommandGroup("contact", "通讯录管理",
                             "通讯录管理，包括部门管理、成员管理等。\n需要先登录获取 access_token: lvc auth login");
  cmd->addCommand(contact::newContactGroupCommand());
  cmd->addCommand(contact::newContactMemberCommand());
  // The root-group command sits directly under contact, beside the two groups.
  cmd->addCommand(contact::newContactRootGroupCommand());
  return cmd;
}

}  // namespace lvc::app

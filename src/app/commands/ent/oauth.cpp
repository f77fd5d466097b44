// ent oauth get and delete: the personal authorisation of the enterprise application.
#include "app/commands/ent/ent_commands.hpp"
#include "app/commands/ent/ent_common.hpp"

namespace lvc::app::ent {
namespace {

// A command with only the shared service options, passed on to one operation; used for oauth get,
// oauth delete and roles.
std::unique_ptr<cli::Command> noFlagsCommand(const char* use, const char* shortHelp, EnterpriseOp operation) {
  auto [cmd, o] = newServiceCommand<ServiceOptions>(use, shortHelp);
  runWith(*cmd, o, passOn(operation));
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newEntOAuthCommand() {
  auto cmd = newEntSubgroup("oauth", "个人授权管理");
  cmd->addCommand(noFlagsCommand("get", "获取个人授权", EnterpriseOp::GetClientOAuth));
  cmd->addCommand(noFlagsCommand("delete", "删除个人授权", EnterpriseOp::DelClientOAuth));
  return cmd;
}

// roles is built the same way but stands alone, outside the oauth group.
std::unique_ptr<cli::Command> newEntRolesCommand() { return noFlagsCommand("roles", "角色列表", EnterpriseOp::GetRoles); }

}  // namespace lvc::app::ent

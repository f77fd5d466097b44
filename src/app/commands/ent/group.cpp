// ent group list, add, set, delete, members, add-member and del-member: the enterprise's departments.
#include "app/commands/ent/ent_commands.hpp"
#include "app/commands/ent/ent_common.hpp"
#include "cmdkit/cmdkit.hpp"

namespace lvc::app::ent {
namespace {

using cmdkit::PathForm;

// The start and size flags write into these fields as well as the request values, so runMembers
// can check them.
struct MembersOptions : ServiceOptions {
  int start = 0, size = 0;
};

// Paging is checked before callAndPrint, so a rejected start or size never reaches the service.
Status runMembers(Session& s, const MembersOptions& o) {
  velora::Client client = s.entClient();
  LVC_TRY(checkStartThenSize(o.start, o.size));
  return callAndPrint(s, client, EnterpriseOp::GetGroupMembers, o.send.values());
}

// The order value and state of add and set: orderby travels above 0, state from 0.
void declareOrderAndState(ServiceOptions& o) {
  o.send.integer("orderby", 0, "排序值 (需大于等于0)");
  // -1 is the not-given default: it sits below the fromZero threshold, so a typed 0 (disabled) can
  // be told apart from no flag at all.
  o.send.integer("state", -1, "状态: 1启用, 0禁用").fromZero();
}

// list has no flags beyond the shared service options.
std::unique_ptr<cli::Command> newEntGroupListCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("list", "部门列表");
  runWith(*cmd, o, passOn(EnterpriseOp::GetGroups));
  return std::move(cmd);
}

// The CLI flag names stay short but go out under the service's keys through as, e.g. --name as
// group_name; an empty parent path means the root department.
std::unique_ptr<cli::Command> newEntGroupAddCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("add", "添加部门");
  o->send.text("name", "", "部门名称 (必需)").as("group_name").required();
  o->send.text("parent-path", "", "父部门路径，空表示根部门").as("parent_group_path").path(PathForm::MSYSRepaired);
  declareOrderAndState(*o);
  runWith(*cmd, o, passOn(EnterpriseOp::AddGroup));
  return std::move(cmd);
}

// set finds the department by group_path, its only required flag; name, parent path, order and
// state are optional changes.
std::unique_ptr<cli::Command> newEntGroupSetCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("set", "修改部门");
  o->send.text("path", "", "部门路径 (必需)").as("group_path").path(PathForm::MSYSRepaired).required();
  o->send.text("name", "", "部门名称").as("group_name");
  o->send.text("parent-path", "", "新的父部门路径").as("parent_group_path").path(PathForm::MSYSRepaired);
  declareOrderAndState(*o);
  runWith(*cmd, o, passOn(EnterpriseOp::SetGroup));
  return std::move(cmd);
}

// The value is a comma-separated list of paths, hence PathForm::MSYSRepairedComma; the command is
// wrapped by confirmBeforeRunning before it is returned.
std::unique_ptr<cli::Command> newEntGroupDelCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("delete", "删除部门");
  o->send.text("groups", "", "部门路径，多个用逗号分隔 (必需)").path(PathForm::MSYSRepairedComma).always().required();
  runWith(*cmd, o, passOn(EnterpriseOp::DelGroup));
  return confirmBeforeRunning(std::move(cmd));
}

// The department can be named by id, external id or path, none of them required; start and size
// always travel, with size defaulting to 100.
std::unique_ptr<cli::Command> newEntGroupMemberListCommand() {
  auto [cmd, o] = newServiceCommand<MembersOptions>("members", "部门中成员列表");
  auto& f = o->send;
  f.text("group-id", "", "部门ID");
  f.text("out-id", "", "部门外部ID");
  f.text("group-path", "", "部门路径").path(PathForm::MSYSRepaired);
  f.toggle("show-child", "显示子部门成员");
  f.integer("start", 0, "开始位置", &o->start).always();
  f.integer("size", 100, "返回条数", &o->size).always();
  runWith(*cmd, o, runMembers);
  return std::move(cmd);
}

// add-member and del-member: a department and the accounts that join or leave it.
std::unique_ptr<cli::Command> newGroupMembershipCommand(const char* use, const char* shortHelp, EnterpriseOp operation) {
  // Used by add-member and del-member, which differ only in name, help text and operation.
  auto [cmd, o] = newServiceCommand<ServiceOptions>(use, shortHelp);
  o->send.text("path", "", "部门路径 (必需)").as("group_path").path(PathForm::MSYSRepaired).required();
  o->send.text("members", "", "成员帐号，多个用逗号分隔 (必需)").required();
  runWith(*cmd, o, passOn(operation));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntGroupAddMemberCommand() {
  return newGroupMembershipCommand("add-member", "添加部门成员", EnterpriseOp::AddGroupMember);
}

std::unique_ptr<cli::Command> newEntGroupDelMemberCommand() {
  return newGroupMembershipCommand("del-member", "删除部门成员", EnterpriseOp::DelGroupMember);
}

}  // namespace

std::unique_ptr<cli::Command> newEntGroupCommand() {
  auto cmd = newEntSubgroup("group", "部门管理");
  // Each factory is called once, in this order, and its command is added as a child of the group.
  for (auto make : {newEntGroupListCommand, newEntGroupAddCommand, newEntGroupSetCommand, newEntGroupDelCommand,
                    newEntGroupMemberListCommand, newEntGroupAddMemberCommand, newEntGroupDelMemberCommand}) {
    cmd->addCommand(make());
  }
  return cmd;
}

}  // namespace lvc::app::ent

// ent sync: directory synchronisation keyed by external ids (members, departments, administrators).
#include "app/commands/ent/ent_commands.hpp"
#include "app/commands/ent/ent_common.hpp"
#include "errors/error.hpp"

namespace lvc::app::ent {
namespace {

// email and phone are bound so runAddMember can check them.
struct AddMemberOptions : ServiceOptions {
  std::string email, phone;
};

// -1 marks orderby as not given; it sits below the fromZero threshold, so a typed 0 still travels.
struct AddGroupOptions : ServiceOptions {
  int orderby = -1;
};

// email is checked like a member's; type starts at -1 as the not-given marker.
struct AddAdminOptions : ServiceOptions {
  std::string email;
  int type = -1;
};

// The name is not held to the member-name pattern here: external directories name people freely.
Status runAddMember(Session& s, const AddMemberOptions& o) {
  velora::Client client = s.entClient();
  // Email before phone: when both are wrong only the email error is reported.
  LVC_TRY(checkEmail(o.email));
  LVC_TRY(checkMobile(o.phone));
  return callAndPrint(s, client, EnterpriseOp::AddSyncMember, o.send.values());
}

Status runAddGroup(Session& s, const AddGroupOptions& o) {
  velora::Client client = s.entClient();
  // Below -1 fails, -1 passes as not given, 0 upward is accepted: --orderby -2 fails, --orderby 0
  // passes.
  if (o.orderby < -1) return errors::newValidation("--orderby 必须是0或正整数");
  return callAndPrint(s, client, EnterpriseOp::AddSyncGroup, o.send.values());
}

Status runAddAdmin(Session& s, const AddAdminOptions& o) {
  velora::Client client = s.entClient();
  LVC_TRY(checkEmail(o.email));
  // Values above 1 fail, e.g. --type 2; the -1 default passes.
  if (o.type > 1) return errors::newValidation("--type 必须是0或1");
  return callAndPrint(s, client, EnterpriseOp::AddSyncAdmin, o.send.values());
}

// A command whose one required list goes to an operation taking only that list.
std::unique_ptr<cli::Command> newListOnlyCommand(const char* use, const char* shortHelp, const char* flag,
                                                 const char* usage, EnterpriseOp operation) {
  auto [cmd, o] = newServiceCommand<ServiceOptions>(use, shortHelp);
  // The list is required and always sent, with no further check.
  o->send.text(flag, "", usage).always().required();
  runWith(*cmd, o, passOn(operation));
  return std::move(cmd);
}

// out-id, name and account are required; the name goes out as member_name without the member-name
// check.
std::unique_ptr<cli::Command> newEntSyncAddMemberCommand() {
  auto [cmd, o] = newServiceCommand<AddMemberOptions>("add-member", "添加或修改同步成员");
  auto& f = o->send;
  f.text("out-id", "", "成员在外部系统的唯一ID (必需)").required();
  f.text("name", "", "成员显示名称 (必需)").as("member_name").required();
  f.text("account", "", "成员在外部系统的登录帐号 (必需)").required();
  f.text("email", "", "邮箱", &o->email).as("member_email");
  f.text("phone", "", "联系电话", &o->phone).as("member_phone");
  f.text("title", "", "职位").as("member_title");
  f.text("password", "", "密码，需要由朔匣校验帐号密码时传入");
  // The -1 default with fromZero lets 0 (disabled) be sent on a change.
  f.integer("state", -1, "状态: 1启用, 0禁用; 添加时传1启用, 修改时传0禁用").fromZero();
  f.text("expire", "", "临时帐号过期日期, Unix时间戳(秒), 仅保留日期部分, 传0清除过期日期");
  f.text("group-out-ids", "",
         "成员所属部门的外部唯一ID, 多个用逗号分隔; 空字符串表示顶层部门; 添加时不传则成员不会出现在企业管理后台的成员管理中");
  f.text("leader-out-id", "", "直属上级在外部系统的唯一ID, 与leader-account二选一; 修改时传空字符串可清除上级属性");
  f.text("leader-account", "", "直属上级在外部系统的登录帐号, 与leader-out-id二选一");
  runWith(*cmd, o, runAddMember);
  return std::move(cmd);
}

// Wrapped by confirmBeforeRunning, like del-group; del-member-group, the other list-only command,
// is not.
std::unique_ptr<cli::Command> newEntSyncDelMemberCommand() {
  return confirmBeforeRunning(newListOnlyCommand(
      "del-member", "删除同步成员", "members", "成员在外部系统的唯一ID, 多个用逗号分隔 (必需)", EnterpriseOp::DelSyncMember));
}

std::unique_ptr<cli::Command> newEntSyncAddGroupCommand() {
  auto [cmd, o] = newServiceCommand<AddGroupOptions>("add-group", "添加或修改同步部门");
  o->send.text("out-id", "", "外部部门ID (必需)").required();
  o->send.text("name", "", "部门名称 (必需)").required();
  o->send.text("parent-out-id", "", "父部门外部ID");
  // Bound to orderby so runAddGroup can check it.
  o->send.integer("orderby", -1, "排序值", &o->orderby).fromZero();
  runWith(*cmd, o, runAddGroup);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntSyncDelGroupCommand() {
  return confirmBeforeRunning(newListOnlyCommand(
      "del-group", "删除同步部门", "groups", "部门在外部系统的唯一ID, 多个用逗号分隔 (必需)", EnterpriseOp::DelSyncGroup));
}

// add-group-member and del-group-member: a department by external id and the members joining or leaving.
std::unique_ptr<cli::Command> newSyncGroupMembershipCommand(const char* use, const char* shortHelp,
                                                            const char* groupUsage, const char* membersUsage,
                                                            EnterpriseOp operation) {
  auto [cmd, o] = newServiceCommand<ServiceOptions>(use, shortHelp);
  // group-out-id is optional in both commands; del-group-member's help says leaving it out means
  // the top-level department.
  o->send.text("group-out-id", "", groupUsage);
  o->send.text("members", "", membersUsage).required();
  runWith(*cmd, o, passOn(operation));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntSyncAddGroupMemberCommand() {
  // add-group-member's help asks for a bar-separated member list, del-group-member's for commas.
  return newSyncGroupMembershipCommand("add-group-member", "添加同步部门的成员", "部门外部ID",
                                       "成员外部ID，多个用竖号分隔 (必需)", EnterpriseOp::AddSyncGroupMember);
}

std::unique_ptr<cli::Command> newEntSyncDelGroupMemberCommand() {
  return newSyncGroupMembershipCommand("del-group-member", "删除同步部门的成员",
                                       "部门在外部系统的唯一ID, 不传表示顶层部门",
                                       "成员在外部系统的唯一ID, 多个用逗号分隔 (必需)", EnterpriseOp::DelSyncGroupMember);
}

std::unique_ptr<cli::Command> newEntSyncDelMemberGroupCommand() {
  return newListOnlyCommand("del-member-group", "删除同步成员的所属部门", "members",
                            "成员在外部系统的唯一ID, 多个用逗号分隔 (必需)", EnterpriseOp::DelSyncMemberGroup);
}

// Neither list is required; the help asks for one of the two.
std::unique_ptr<cli::Command> newEntSyncGetMemberByOutIDCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("get-member", "通过外部帐号获取成员信息");
  o->send.text("out-ids", "", "外部成员ID，多个用逗号分隔，与user-ids二选一");
  o->send.text("user-ids", "", "外部成员登录帐号，多个用逗号分隔，与out-ids二选一");
  runWith(*cmd, o, passOn(EnterpriseOp::GetMemberByOutID));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntSyncGetGroupByOutIDCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("get-group", "通过外部部门ID获取部门信息");
  o->send.text("out-ids", "", "部门外部ID，多个用逗号分隔 (必需)").required();
  runWith(*cmd, o, passOn(EnterpriseOp::GetGroupByOutID));
  return std::move(cmd);
}

// out-id is required; email and type are checked by runAddAdmin.
std::unique_ptr<cli::Command> newEntSyncAddAdminCommand() {
  auto [cmd, o] = newServiceCommand<AddAdminOptions>("add-admin", "添加管理员");
  o->send.text("out-id", "", "外部帐号ID (必需)").required();
  o->send.text("email", "", "管理员邮箱", &o->email).as("member_email");
  o->send.integer("type", -1, "管理员类型: 0普通管理员, 1超级管理员", &o->type).fromZero();
  runWith(*cmd, o, runAddAdmin);
  return std::move(cmd);
}

}  // namespace

// Children are added in this order, each factory called once.
std::unique_ptr<cli::Command> newEntSyncCommand() {
  auto cmd = newEntSubgroup("sync", "同步操作");
  for (auto make : {newEntSyncAddMemberCommand, newEntSyncDelMemberCommand, newEntSyncAddGroupCommand,
                    newEntSyncDelGroupCommand, newEntSyncAddGroupMemberCommand, newEntSyncDelGroupMemberCommand,
                    newEntSyncDelMemberGroupCommand, newEntSyncGetMemberByOutIDCommand,
                    newEntSyncGetGroupByOutIDCommand, newEntSyncAddAdminCommand}) {
    cmd->addCommand(make());
  }
  return cmd;
}

}  // namespace lvc::app::ent

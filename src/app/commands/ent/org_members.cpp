// ent org members, member, set-owner, add-member, set-member-role, del-member, groups, add-group,
// del-group and set-group-role: who works in a library, and with which role.
#include "app/commands/ent/ent_commands.hpp"
#include "app/commands/ent/ent_common.hpp"

namespace lvc::app::ent {
namespace {

// start and size feed the paging check in runMembers; size defaults to 20.
struct MembersOptions : ServiceOptions {
  int start = 0, size = 0;
};

// roleId is written only when a command declares role-id.
struct RoleOptions : ServiceOptions {
  std::string roleId;
};

Status runMembers(Session& s, const MembersOptions& o) {
  velora::Client client = s.entClient();
  LVC_TRY(checkStartThenSize(o.start, o.size));
  return callAndPrint(s, client, EnterpriseOp::GetOrgMembers, o.send.values());
}

// Changing a role needs a numeric role id; adding passes the id on as typed.
auto runSetRole(EnterpriseOp operation) {
  return [operation](Session& s, const RoleOptions& o) -> Status {
    velora::Client client = s.entClient();
    // Only commands built with Role::Integer reach this check; the others send the id without it.
    LVC_TRY(checkRoleId(o.roleId));
    return callAndPrint(s, client, operation, o.send.values());
  };
}

// Returns the flag so groups can add always to it; the other callers leave it only required.
cmdkit::ParamFlag& declareOrgId(ServiceOptions& o) { return o.send.text("org-id", "", "库ID (必需)").required(); }

// Whether an assignment names a role, and whether that role id must be an integer.
enum class Role { None, AsTyped, Integer };

// The library, the members or department, and the role where there is one: all required.
std::unique_ptr<cli::Command> newAssignmentCommand(const char* use, const char* shortHelp, const char* who,
                                                   const char* whoUsage, Role role, EnterpriseOp operation) {
  auto [cmd, o] = newServiceCommand<RoleOptions>(use, shortHelp);
  declareOrgId(*o);
  // who is the flag name itself, e.g. member-ids or group-id, so one builder serves members and
  // departments.
  o->send.text(who, "", whoUsage).required();
  // Role::None declares no role-id flag, so roleId stays empty for del-member and del-group.
  if (role != Role::None) o->send.text("role-id", "", "角色ID (必需)", &o->roleId).required();
  // Only Integer goes through runSetRole; AsTyped declares the same required flag but passes it on
  // without checkRoleId.
  if (role == Role::Integer) {
    runWith(*cmd, o, runSetRole(operation));
  } else {
    runWith(*cmd, o, passOn(operation));
  }
  return std::move(cmd);
}

// Usage texts shared by the three member and three department assignment commands.
constexpr const char* kMemberIdsUsage = "成员ID, 多个用逗号分隔 (必需)";
constexpr const char* kGroupIdUsage = "部门ID (必需)";

}  // namespace

std::unique_ptr<cli::Command> newEntOrgMembersCommand() {
  auto [cmd, o] = newServiceCommand<MembersOptions>("members", "获取库成员列表");
  declareOrgId(*o);
  o->send.integer("start", 0, "开始位置", &o->start).always();
  o->send.integer("size", 20, "返回条数", &o->size).always();
  runWith(*cmd, o, runMembers);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntOrgMemberCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("member", "查询库成员信息");
  declareOrgId(*o);
  o->send.text("ids", "", "成员唯一ID或帐号, 多个用逗号分隔 (必需)").required();
  // type says how ids is to be read, per its help; nothing here checks the value.
  o->send.text("type", "", "ids的类型: account, out_id或member_id (必需)").required();
  runWith(*cmd, o, passOn(EnterpriseOp::GetOrgMember));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntOrgSetOwnerCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("set-owner", "设置库拥有者");
  declareOrgId(*o);
  o->send.text("member-id", "", "设置为库拥有者的成员ID (必需)").required();
  // role-id here is optional and unchecked; per its help, leaving it out, 0 or empty removes the
  // old owner.
  o->send.text("role-id", "", "原库拥有者更换角色ID, 不传、传0或传空表示移除原拥有者");
  runWith(*cmd, o, passOn(EnterpriseOp::SetOrgOwner));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntOrgAddMemberCommand() {
  // AsTyped: the role id is required but not checked as an integer.
  return newAssignmentCommand("add-member", "添加库成员", "member-ids", kMemberIdsUsage, Role::AsTyped, EnterpriseOp::AddOrgMember);
}

// Integer: the role id goes through checkRoleId before the call.
std::unique_ptr<cli::Command> newEntOrgSetMemberRoleCommand() {
  return newAssignmentCommand("set-member-role", "修改库成员角色", "member-ids", kMemberIdsUsage, Role::Integer,
                              EnterpriseOp::SetOrgMemberRole);
}

std::unique_ptr<cli::Command> newEntOrgDelMemberCommand() {
  return newAssignmentCommand("del-member", "删除库成员", "member-ids", kMemberIdsUsage, Role::None, EnterpriseOp::DelOrgMember);
}

std::unique_ptr<cli::Command> newEntOrgGroupsCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("groups", "获取库部门列表");
  // org-id is both required and always sent.
  declareOrgId(*o).always();
  runWith(*cmd, o, passOn(EnterpriseOp::GetOrgGroups));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntOrgAddGroupCommand() {
  return newAssignmentCommand("add-group", "库上添加部门", "group-id", kGroupIdUsage, Role::AsTyped, EnterpriseOp::AddOrgGroup);
}

std::unique_ptr<cli::Command> newEntOrgDelGroupCommand() {
  return newAssignmentCommand("del-group", "删除库上的部门", "group-id", kGroupIdUsage, Role::None, EnterpriseOp::DelOrgGroup);
}

std::unique_ptr<cli::Command> newEntOrgSetGroupRoleCommand() {
  return newAssignmentCommand("set-group-role", "修改库上部门的角色", "group-id", kGroupIdUsage, Role::Integer,
                              EnterpriseOp::SetOrgGroupRole);
}

}  // namespace lvc::app::ent

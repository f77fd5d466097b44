// ent member list, info, add, set, delete and del-group: the enterprise's members.
#include "app/commands/ent/ent_commands.hpp"
#include "app/commands/ent/ent_common.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::app::ent {
namespace {

// Written by list's start and size flags for runList's checks.
struct ListOptions : ServiceOptions {
  int start = 0, size = 0;
};

// add and set: the name and phone are checked before they travel.
struct MemberOptions : ServiceOptions {
  // Written by the --name and --phone flags that declareNameAndContact declares.
  std::string name, phone;
};

// Only members is bound, so runDelGroup can answer an empty value with its own usage message.
struct MembersOptions : ServiceOptions {
  std::string members;
};

// Unlike the department and log lists, size is checked first and start second, each by its own
// check.
Status runList(Session& s, const ListOptions& o) {
  velora::Client client = s.entClient();
  LVC_TRY(checkSize(o.size));
  LVC_TRY(checkStart(o.start));
  return callAndPrint(s, client, EnterpriseOp::GetMembers, o.send.values());
}

// Returns a handler bound to one operation, so add and set share the name and phone checks, which
// both run before the call.
auto runMemberWrite(EnterpriseOp operation) {
  return [operation](Session& s, const MemberOptions& o) -> Status {
    velora::Client client = s.entClient();
    LVC_TRY(checkMemberName(o.name));
    LVC_TRY(checkMobile(o.phone));
    return callAndPrint(s, client, operation, o.send.values());
  };
}

// An empty member list is refused here with an error that carries a usage example.
Status runDelGroup(Session& s, const MembersOptions& o) {
  velora::Client client = s.entClient();
  if (o.members.empty()) {
    return errors::newValidation(
        "请提供必需参数: --members 成员帐号\n用法: lvc ent member del-group --members "
        "\"alice@example.com,bob@example.com\"");
  }
  return callAndPrint(s, client, EnterpriseOp::DelMemberGroup, o.send.values());
}

// The flags add and set share, in their order after the account; returns the name's declaration.
cmdkit::ParamFlag& declareNameAndContact(MemberOptions& o, const char* nameUsage, const char* phoneUsage) {
  // Handing back the ParamFlag lets add mark the name required while set leaves it optional.
  auto& name = o.send.text("name", "", nameUsage, &o.name).as("member_name");
  o.send.text("phone", "", phoneUsage, &o.phone).as("member_phone");
  o.send.text("title", "", "职位").as("member_title");
  return name;
}

// size defaults to 20 here, and both paging flags always travel.
std::unique_ptr<cli::Command> newEntMemberListCommand() {
  auto [cmd, o] = newServiceCommand<ListOptions>("list", "成员列表");
  o->send.integer("start", 0, "开始位置", &o->start).always();
  o->send.integer("size", 20, "返回条数", &o->size).always();
  runWith(*cmd, o, runList);
  return std::move(cmd);
}

// Any of the four keys can name the member and none is required; the two toggles ask for
// departments and libraries too.
std::unique_ptr<cli::Command> newEntMemberInfoCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("info", "成员信息");
  auto& f = o->send;
  f.text("member-id", "", "成员ID");
  f.text("out-id", "", "外部帐号ID");
  f.text("account", "", "帐号");
  f.text("email", "", "邮箱");
  f.toggle("show-groups", "显示所属部门");
  f.toggle("show-orgs", "显示所属库");
  runWith(*cmd, o, passOn(EnterpriseOp::GetMember));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntMemberAddCommand() {
  auto [cmd, o] = newServiceCommand<MemberOptions>("add", "添加成员");
  auto& f = o->send;
  f.text("account", "", "帐号 (必需)").required();
  f.text("password", "", "初始密码 (必需)").required();
  // Phone stays optional for add but is still checked by checkMobile in runMemberWrite.
  declareNameAndContact(*o, "成员名称 (必需)", "联系电话").required();
  f.text("group-path", "", "成员所在部门路径").path(cmdkit::PathForm::MSYSRepaired);
  // The -1 default with fromZero lets 0 (disabled) be sent.
  f.integer("state", -1, "状态: 1启用, 0禁用").fromZero();
  f.toggle("create-personal-org", "初始化个人库 (不添加此参数则不初始化)");
  runWith(*cmd, o, runMemberWrite(EnterpriseOp::AddMember));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newEntMemberSetCommand() {
  auto [cmd, o] = newServiceCommand<MemberOptions>("set", "修改成员");
  o->send.text("account", "", "帐号 (必需)").required();
  declareNameAndContact(*o, "成员名称", "手机号");
  o->send.text("password", "", "密码");
  o->send.integer("state", -1, "状态: 1启用, 0禁用").fromZero();
  runWith(*cmd, o, runMemberWrite(EnterpriseOp::SetMember));
  return std::move(cmd);
}

// delete passes the list on without checks and is wrapped by confirmBeforeRunning; its help asks
// for bars where del-group asks for commas.
std::unique_ptr<cli::Command> newEntMemberDelCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("delete", "删除成员");
  o->send.text("members", "", "成员帐号，多个用竖号分隔 (必需)").always().required();
  runWith(*cmd, o, passOn(EnterpriseOp::DelMember));
  return confirmBeforeRunning(std::move(cmd));
}

std::unique_ptr<cli::Command> newEntMemberDelGroupCommand() {
  auto [cmd, o] = newServiceCommand<MembersOptions>("del-group", "删除成员的所属部门");
  o->send.text("members", "", "成员帐号，多个用逗号分隔 (必需)", &o->members).required();
  runWith(*cmd, o, runDelGroup);
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newEntMemberCommand() {
  auto cmd = newEntSubgroup("member", "成员管理");
  for (auto make : {newEntMemberListCommand, newEntMemberInfoCommand, newEntMemberAddCommand, newEntMemberSetCommand,
                    newEntMemberDelCommand, newEntMemberDelGroupCommand}) {
    cmd->addCommand(make());
  }
  return cmd;
}

}  // namespace lvc::app::ent

// contact member add, update and remove: changing the members of the address book. Member fields
// travel under member_* names.
#include "app/commands/contact/contact_commands.hpp"
#include "app/commands/contact/contact_common.hpp"
#include "errors/error.hpp"

namespace lvc::app::contact {
namespace {

using velora::PersonalOp;

struct MemberChangeOptions : ContactOptions {
  std::string phone, password, state;
};

struct RemoveOptions : ContactOptions {
  std::string memberIds, toMemberId;
};

Status runAdd(Session& s, const MemberChangeOptions& o) {
  if (o.password.empty()) return errors::newValidation("--password 不能为空");
  return checkAfterLogin(s, PersonalOp::AddContactMember, o.send.values(), [&o] { return checkPhone(o.phone); });
}

Status runUpdate(Session& s, const MemberChangeOptions& o) {
  return checkAfterLogin(s, PersonalOp::UpdateContactMember, o.send.values(), [&o]() -> Status {
    if (Err e = checkPhone(o.phone)) return e;
    return checkState(o.state);
  });
}

Status runRemove(Session& s, const RemoveOptions& o) {
  return checkAfterLogin(s, PersonalOp::RemoveContactMember, o.send.values(), [&o]() -> Status {
    if (Err e = requireText(o.memberIds, "member-ids 不能为空")) return e;
    return requireText(o.toMemberId, "to-member-id 不能为空");
  });
}

// The contact fields add and update share.
void declareContactFields(MemberChangeOptions& o) {
  o.send.text("email", "", "邮箱地址").as("member_email");
  o.send.text("phone", "", "手机号", &o.phone).as("member_phone");
  o.send.text("title", "", "职位").as("member_title");
}

}  // namespace

std::unique_ptr<cli::Command> newContactMemberAddCommand() {
  auto [cmd, o] = contactCommand<MemberChangeOptions>("add", "添加成员");
  auto& f = o->send;
  f.text("name", "", "成员名称 (必需)").as("member_name").required();
  f.text("group-id", "", "部门ID，默认根部门，-1不加入部门");
  f.text("group-ids", "", "多个部门ID，逗号分隔");
  f.text("account", "", "帐号").as("member_account");
  declareContactFields(*o);
  f.text("password", "", "登录密码 (必需)", &o->password).as("member_password").required();
  f.text("expire", "", "临时成员过期日期，格式: 1970-01-01");
  f.text("leader-id", "", "直属上级用户ID");
  runWith(*cmd, o, runAdd);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newContactMemberUpdateCommand() {
  auto [cmd, o] = contactCommand<MemberChangeOptions>("update", "修改成员");
  auto& f = o->send;
  f.text("member-ids", "", "成员ID，逗号分隔 (必需)").as("_member_ids").required();
  f.text("name", "", "成员名称").as("member_name");
  f.text("group-ids", "", "所有部门ID，逗号分隔");
  declareContactFields(*o);
  f.text("password", "", "登录密码", &o->password).as("member_password");
  f.text("state", "", "成员状态: 1启用, 0禁用", &o->state);
  f.text("expire", "", "临时成员过期日期");
  f.text("leader-id", "", "直属上级用户ID");
  runWith(*cmd, o, runUpdate);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newContactMemberRemoveCommand() {
  auto [cmd, o] = contactCommand<RemoveOptions>("remove", "移除成员");
  o->send.text("member-ids", "", "成员ID，逗号分隔 (必需)", &o->memberIds).as("_member_ids").required();
  o->send.text("to-member-id", "", "转移库给此成员ID (必需)", &o->toMemberId).as("_to_member_id").required();
  runWith(*cmd, o, runRemove);
  return confirmBeforeRunning(std::move(cmd));
}

}  // namespace lvc::app::contact

// library members, add-member, update-member and remove-member: who works in a library.
#include "app/commands/command_kit.hpp"
#include "app/commands/library/library_commands.hpp"
#include "cmdkit/cmdkit.hpp"
#include "errors/error.hpp"

namespace lvc::app::library {
namespace {

using velora::PersonalOp;

// --org-id and --member-ids, both required and always sent; member ids as _member_ids.
void declareOrgMembers(ServiceOptions& o, const char* membersUsage) {
  o.send.text("org-id", "", "库ID (必需)").always().required();
  // The user types --member-ids, but the service receives the underscored key; for example,
  // --member-ids 3,7 sends _member_ids=3,7.
  o.send.text("member-ids", "", membersUsage).as("_member_ids").always().required();
}

}  // namespace

std::unique_ptr<cli::Command> newLibraryMembersCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("members", "获取库成员列表");
  auto& f = o->send;
  // Here org-id is an integer flag, unlike the text org-id that declareOrgMembers gives the other
  // member leaves.
  f.integer("org-id", 0, "库ID (必需)").always().required();
  f.integer("start", 0, "开始位置");
  // Not marked always, so the default 0 is not sent, and the help says the full list then comes
  // back.
  f.integer("size", 0, "数量，不传拿全部");
  f.integer("state", 0, "成员状态: 1启用, 0禁用");
  f.text("keyword", "", "搜索关键字");
  f.toggle("with-info", "返回成员详细信息");
  f.toggle("with-group", "返回成员分组信息");
  f.toggle("group-fullpath", "返回成员部门路径");
  f.text("role-ids", "", "角色ID");
  f.toggle("is-out", "是否外部成员");
  runWith(*cmd, o, passOnPersonal(PersonalOp::GetLibraryMembers));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newLibraryMemberAddCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("add-member", "添加库成员");
  declareOrgMembers(*o, "成员ID,以逗号分隔 (必需)");
  // add-member requires a role, while update-member treats it as optional.
  o->send.text("role-id", "", "角色ID (必需)").always().required();
  runWith(*cmd, o, passOnPersonal(PersonalOp::AddLibraryMember));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newLibraryMemberUpdateCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("update-member", "更新库成员");
  declareOrgMembers(*o, "成员ID,以逗号分隔 (必需)");
  o->send.text("role-id", "", "角色ID");
  // state is text limited to 0 or 1. Any other value fails with this message instead of the
  // generic one.
  o->send.text("state", "", "成员状态: 0禁用 1正常")
      .allowed({"0", "1"})
      .flag()
      .rejectedWith(cmdkit::rejectedAsInvalid("state 的值必须是 0 或 1"));
  runWith(*cmd, o, passOnPersonal(PersonalOp::UpdateLibraryMember));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newLibraryMemberRemoveCommand() {
  auto [cmd, o] = newServiceCommand<ServiceOptions>("remove-member", "移除库成员");
  // remove-member sends only the library and the member ids.
  declareOrgMembers(*o, "成员ID列表,逗号分隔 (必需)");
  runWith(*cmd, o, passOnPersonal(PersonalOp::RemoveLibraryMember));
  return std::move(cmd);
}

}  // namespace lvc::app::library

// contact member info and groups: one member of the address book.
#include "app/commands/contact/contact_commands.hpp"
#include "app/commands/contact/contact_common.hpp"
#include "errors/error.hpp"

namespace lvc::app::contact {
namespace {

using velora::PersonalOp;

struct MemberOptions : ContactOptions {
  std::string memberId;
};

auto memberCheckedPassOn(PersonalOp op) {
  return [op](Session& s, const MemberOptions& o) -> Status {
    if (o.entId.empty() || o.memberId.empty()) return errors::newValidation("ent-id 和 member-id 不能为空");
    return callPersonalAndPrint(s, op, o.send.values());
  };
}

cli::CommandWith<MemberOptions> memberCommand(const char* use, const char* shortHelp) {
  auto made = contactCommand<MemberOptions>(use, shortHelp);
  made.options->send.text("member-id", "", "成员ID (必需)", &made.options->memberId).as("_member_id").required();
  return made;
}

}  // namespace

std::unique_ptr<cli::Command> newContactMemberInfoCommand() {
  auto [cmd, o] = memberCommand("info", "获取成员信息");
  o->send.toggle("with-groups", "显示所属部门");
  o->send.toggle("show-space", "显示个人空间使用量");
  runWith(*cmd, o, memberCheckedPassOn(PersonalOp::GetContactMemberInfo));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newContactMemberGroupsCommand() {
  auto [cmd, o] = memberCommand("groups", "获取成员所属部门列表");
  runWith(*cmd, o, memberCheckedPassOn(PersonalOp::GetContactMemberGroups));
  return std::move(cmd);
}

}  // namespace lvc::app::contact

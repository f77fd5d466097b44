// contact group add, update, delete, add-member and remove-member: changing departments. These open the
// client before they check their values.
#include "app/commands/contact/contact_commands.hpp"
#include "app/commands/contact/contact_common.hpp"

namespace lvc::app::contact {
namespace {

using velora::PersonalOp;

// state is bound so checkState can see the value that is also sent.
struct StateOptions : ContactOptions {
  std::string state;
};

auto stateChecked(PersonalOp op) {
  return [op](Session& s, const StateOptions& o) {
    // The check captures o by reference; checkAfterLogin calls it synchronously while o is still
    // alive.
    return checkAfterLogin(s, op, o.send.values(), [&o] { return checkState(o.state); });
  };
}

auto unchecked(PersonalOp op) {
  return [op](Session& s, const ContactOptions& o) {
    // An empty Status passes, so these commands differ from passOnPersonal only by opening the
    // client before anything else.
    return checkAfterLogin(s, op, o.send.values(), [] { return Status(); });
  };
}

// add-member and remove-member: the same flags, another operation.
std::unique_ptr<cli::Command> newGroupMembershipCommand(const char* use, const char* shortHelp, PersonalOp op) {
  // The same flags for both commands; only the operation differs.
  auto [cmd, o] = contactCommand<ContactOptions>(use, shortHelp);
  o->send.text("group-id", "", "部门ID");
  // The flag is sent under the parameter name _member_ids, not its own.
  o->send.text("member-ids", "", "成员ID，逗号分隔 (必需)").as("_member_ids").required();
  runWith(*cmd, o, unchecked(op));
  return std::move(cmd);
}

}  // namespace

std::unique_ptr<cli::Command> newContactGroupAddCommand() {
  auto [cmd, o] = contactCommand<StateOptions>("add", "添加部门");
  // The parent is sent as group_id; its default 0 means the root department.
  o->send.text("parent-id", "0", "父部门ID，0为根部门").as("group_id");
  o->send.text("name", "", "部门名称 (必需)").required();
  o->send.text("state", "", "部门状态: 1启用, 0禁用", &o->state);
  runWith(*cmd, o, stateChecked(PersonalOp::AddContactGroup));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newContactGroupUpdateCommand() {
  auto [cmd, o] = contactCommand<StateOptions>("update", "更新部门");
  o->send.text("group-id", "", "部门ID (必需)").required();
  o->send.text("name", "", "部门名称");
  o->send.text("state", "", "部门状态: 1启用, 0禁用", &o->state);
  runWith(*cmd, o, stateChecked(PersonalOp::UpdateContactGroup));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newContactGroupDelCommand() {
  auto [cmd, o] = contactCommand<ContactOptions>("delete", "删除部门");
  o->send.text("group-id", "", "部门ID (必需)").required();
  runWith(*cmd, o, unchecked(PersonalOp::DelContactGroup));
  // The only command here wrapped without a destroys test, so every run a person can answer asks
  // first.
  return confirmBeforeRunning(std::move(cmd));
}

std::unique_ptr<cli::Command> newContactGroupAddMemberCommand() {
  return newGroupMembershipCommand("add-member", "添加部门成员", PersonalOp::AddContactGroupMember);
}

std::unique_ptr<cli::Command> newContactGroupRemoveMemberCommand() {
  return newGroupMembershipCommand("remove-member", "移除部门成员", PersonalOp::RemoveContactGroupMember);
}

}  // namespace lvc::app::contact

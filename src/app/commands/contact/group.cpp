// contact group list, search and members: reading departments and who is in them.
#include "app/commands/contact/contact_commands.hpp"
#include "app/commands/contact/contact_common.hpp"
#include "errors/error.hpp"

namespace lvc::app::contact {
namespace {

using velora::PersonalOp;

// keyword is bound here as well so runSearch can refuse an empty one before any call.
struct SearchOptions : ContactOptions {
  std::string keyword;
};

// start and size are bound so runMembers can refuse negative values; both default to 0.
struct MembersOptions : ContactOptions {
  int start = 0;
  int size = 0;
};

// A command that checks only its enterprise before passing its flags on to op.
auto entCheckedPassOn(PersonalOp op) {
  return [op](Session& s, const ContactOptions& o) -> Status {
    // Checks run before the client opens, so a bad value is reported even without a login.
    if (Err e = requireText(o.entId, "ent-id 不能为空")) return e;
    return callPersonalAndPrint(s, op, o.send.values());
  };
}

Status runSearch(Session& s, const SearchOptions& o) {
  if (Err e = requireText(o.entId, "ent-id 不能为空")) return e;
  if (Err e = requireText(o.keyword, "keyword 不能为空")) return e;
  return callPersonalAndPrint(s, PersonalOp::SearchContactGroup, o.send.values());
}

Status runMembers(Session& s, const MembersOptions& o) {
  if (Err e = requireText(o.entId, "ent-id 不能为空")) return e;
  if (o.start < 0) return errors::newValidation("--start 必须是 0 或正整数");
  // Zero, the default, is allowed through.
  if (o.size < 0) return errors::newValidation("--size 必须是大于 0 的整数");
  return callPersonalAndPrint(s, PersonalOp::GetContactGroupMemberList, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newContactGroupListCommand() {
  auto [cmd, o] = contactCommand<ContactOptions>("list", "获取部门列表");
  o->send.text("group-id", "0", "部门ID，0返回一级部门").always();
  o->send.text("filter", "", "0表示忽略部门禁用和隐藏规则");
  runWith(*cmd, o, entCheckedPassOn(PersonalOp::GetContactGroupList));
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newContactGroupSearchCommand() {
  auto [cmd, o] = contactCommand<SearchOptions>("search", "查询部门列表");
  o->send.text("keyword", "", "搜索关键字 (必需)", &o->keyword).required();
  runWith(*cmd, o, runSearch);
  return std::move(cmd);
}

std::unique_ptr<cli::Command> newContactGroupMemberListCommand() {
  auto [cmd, o] = contactCommand<MembersOptions>("members", "获取部门成员列表");
  o->send.text("group-id", "", "部门ID");
  o->send.integer("start", 0, "开始位置", &o->start);
  o->send.integer("size", 0, "返回条数", &o->size);
  o->send.text("keyword", "", "搜索关键字");
  // A flag without a value, passed on with the other parameters.
  o->send.toggle("show-child", "显示子部门成员");
  o->send.text("filter", "", "0表示忽略部门禁用和隐藏规则");
  runWith(*cmd, o, runMembers);
  return std::move(cmd);
}

}  // namespace lvc::app::contact

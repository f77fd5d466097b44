// contact root-group: the enterprise's top department.
#include "app/commands/contact/contact_commands.hpp"
#include "app/commands/contact/contact_common.hpp"

namespace lvc::app::contact {
namespace {

Status runRootGroup(Session& s, const ContactOptions& o) {
  if (Err e = requireText(o.entId, "ent-id 不能为空")) return e;
  return callPersonalAndPrint(s, velora::PersonalOp::GetContactRootGroup, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newContactRootGroupCommand() {
  auto [cmd, o] = contactCommand<ContactOptions>("root-group", "获取根部门属性");
  runWith(*cmd, o, runRootGroup);
  return std::move(cmd);
}

}  // namespace lvc::app::contact

// account ent-info: one enterprise the account belongs to.
#include "app/commands/account/account_commands.hpp"
#include "app/commands/command_kit.hpp"

namespace lvc::app::account {
namespace {

struct EntInfoOptions : ServiceOptions {
  std::string entId;
};

// --ent-id is both sent and bound to entId, so an empty id fails here before any request goes out.
Status runEntInfo(Session& s, const EntInfoOptions& o) {
  if (Err e = requireText(o.entId, "ent-id 不能为空")) return e;
  return callPersonalAndPrint(s, velora::PersonalOp::GetAccountEntInfo, o.send.values());
}

}  // namespace

std::unique_ptr<cli::Command> newAccountEntInfoCommand() {
  auto [cmd, o] = newServiceCommand<EntInfoOptions>("ent-info", "获取企业信息");
  o->send.text("ent-id", "", "企业ID (必需)", &o->entId).always().required();
  runWith(*cmd, o, runEntInfo);
  return std::move(cmd);
}

}  // namespace lvc::app::account

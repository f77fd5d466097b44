#include "app/commands/command_kit.hpp"
#include "app/commands/ent/ent_commands.hpp"
#include "app/run/root_command.hpp"

namespace lvc::app {
namespace {

// The group's credential flags, bound once; the hook hands them on to the clients.
struct EntFlags {
  std::string clientId, clientSecret, ignoredBearerToken;
};

}  // namespace

std::unique_ptr<cli::Command> ent::newEntSubgroup(const char* use, const char* shortHelp) {
  return newPlaceholderParent(use, shortHelp);
}

std::unique_ptr<cli::Command> newEntCommand() {
  auto cmd = newPlaceholderParent("ent", "企业管理操作");
  cmd->longHelp =
      "企业管理操作，包括成员管理、部门管理、同步操作、管理日志等。\n企业凭证可通过 --client-id/--client-secret "
      "flag 传入，或设置环境变量 VELORA_CLIENT_ID / VELORA_CLIENT_SECRET";
  auto flags = std::make_shared<EntFlags>();
  auto& p = cmd->persistentFlags();
  p.string("client-id", "", "企业应用 Client ID (可使用环境变量 VELORA_CLIENT_ID)", &flags->clientId);
  p.string("client-secret", "", "企业应用 Client Secret (可使用环境变量 VELORA_CLIENT_SECRET)", &flags->clientSecret);
  // Enterprise calls are signed with the application's credentials: a bearer token has no use here.
  p.string("bearer-token", "", "", &flags->ignoredBearerToken).hide();
  // Runs after the root's hook; an empty half falls back to its environment variable in the session.
  cmd->persistentPreRun = [flags](cli::Command& self, const cli::Args&) -> Status {
    sessionOf(self).setEntCredentials({flags->clientId, flags->clientSecret});
    return nullptr;
  };
  for (auto make : {ent::newEntOAuthCommand, ent::newEntMemberCommand, ent::newEntGroupCommand,
                    ent::newEntSyncCommand, ent::newEntLogCommand, ent::newEntRolesCommand, ent::newEntOrgCommand}) {
    cmd->addCommand(make());
  }
  cmd->addCommand(ent::newEntFileCommand());
  return cmd;
}

}  // namespace lvc::app
